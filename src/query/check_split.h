#ifndef TOSHOKAN_QUERY_CHECK_SPLIT_H_
#define TOSHOKAN_QUERY_CHECK_SPLIT_H_

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "query/endpoint_table.h"
#include "query/query_settings.h"

namespace toshokan {

/// One check request's books.
struct PlannedCheck {
  std::string isbns;      // comma-separated, as sent
  std::size_t books = 0;  // how many they are
  std::string systemid;   // its own system list; empty: the run's
};

/// The checks of a run, in the order they are asked.
struct CheckPlan {
  std::vector<PlannedCheck> checks;
  bool reading_list = false;  // the progress line then counts the books
};

/// The one check of a run without a reading list: the isbn value as the
/// command always sent it (the default books when it is too short).
CheckPlan SingleCheck(const QuerySettings& query);

/// `books` (each an ISBN as sent), in order, in as few checks as fit the
/// check request's field with the system list of `query` (or the default
/// one), each taking as many books as still fit. A book that fits no check
/// alone throws RunError(kExitUsage) as BuildRequestAddress does.
CheckPlan SplitIntoChecks(const std::vector<std::string>& books,
                          const QuerySettings& query,
                          const ServiceAddress& service,
                          std::span<const EndpointRow> table = EndpointTable);

/// Every system of `systems` (a prefecture's, in its order) with every book:
/// the systems packed greedily into groups, each leaving the books room for
/// all of them (or, for a long list, half the field), then each group's
/// books in as few checks as fit with it, in order; the checks numbered
/// group by group. A system or book that fits no check throws
/// RunError(kExitUsage) as BuildRequestAddress does.
CheckPlan SplitSystemsIntoChecks(const std::vector<std::string>& books,
                                 const std::vector<std::string>& systems,
                                 const QuerySettings& query,
                                 const ServiceAddress& service,
                                 std::span<const EndpointRow> table = EndpointTable);

/// The files of check `k`: the check row's own for check 0 (isbn0.xml,
/// isbn0.txt), then isbn1.xml, isbn1.txt and so on.
std::string CheckFileName(const char* first, std::size_t k);

}  // namespace toshokan

#endif  // TOSHOKAN_QUERY_CHECK_SPLIT_H_

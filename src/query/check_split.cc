/*
 * Plans which books and systems go into which check request. Both splitters pack greedily: they
 * extend the last entry by one item and ask the address builder whether the result still fits, so
 * the limits are judged by the code that composes the real request. Systems are grouped first;
 * each group then replaces the system list in a copy of the query, and the book splitter runs on
 * that copy. Input order is kept throughout.
 */
#include "query/check_split.h"

#include <algorithm>
#include <string_view>

#include "base/run_error.h"

namespace toshokan {

CheckPlan SingleCheck(const QuerySettings& query) {
  CheckPlan plan;
  plan.checks.push_back({query.isbn, 0});
  return plan;
}

CheckPlan SplitIntoChecks(const std::vector<std::string>& books,
                          const QuerySettings& query,
                          const ServiceAddress& service,
                          std::span<const EndpointRow> table) {
  // Composes the address and throws it away; a RunError from the field limit or from the address
  // limit counts as not fitting.
  auto fits = [&](const std::string& isbns) {
    try {
      BuildCheckAddress(isbns, query, service, table);
    } catch (const RunError&) {
      return false;
    }
    return true;
  };
  CheckPlan plan;
  plan.reading_list = true;
  for (const std::string& isbn : books) {
    if (!plan.checks.empty()) {
      PlannedCheck& last = plan.checks.back();
      std::string longer = last.isbns + "," + isbn;
      if (fits(longer)) {
        last.isbns = std::move(longer);
        ++last.books;
        continue;
      }
    }
    // A book that fits no check alone fails with the address's own message.
    if (!fits(isbn)) BuildCheckAddress(isbn, query, service, table);
    plan.checks.push_back({isbn, 1});
  }
  return plan;
}

CheckPlan SplitSystemsIntoChecks(const std::vector<std::string>& books,
                                 const std::vector<std::string>& systems,
                                 const QuerySettings& query,
                                 const ServiceAddress& service,
                                 std::span<const EndpointRow> table) {
  auto fits = [&](const std::string& isbns, const std::string& systemid) {
    QuerySettings trial = query;
    trial.isbn = isbns;
    trial.systemid = systemid;
    try {
      BuildRequestAddress(kCheckRow, trial, service, table);
    } catch (const RunError&) {
      return false;
    }
    return true;
  };
  std::size_t all_books = 0;
  std::size_t longest_book = 0;
  for (const std::string& book : books) {
    // The length of the comma-joined list: two ISBN-10s give 10 + 11 = 21.
    all_books += book.size() + (all_books == 0 ? 0 : 1);
    longest_book = std::max(longest_book, book.size());
  }
  // The books' share of the field: all of them when they are few, so each
  // group of systems is one check; half of it for a long list, so neither
  // the books nor the systems are split into slivers.
  const std::size_t field =
      kIsbnLimit - std::string_view("&systemid=").size();
  // For forty ISBN-13s all_books is 559 and field / 2 is 122, so the share is 122 and 123
  // characters stay for the systems. longest_book keeps the share from falling below a single long
  // book.
  const std::size_t share =
      std::min(all_books, std::max(field / 2, longest_book));
  // Digits pass percent-encoding unchanged, so the filler takes one byte per character in the
  // address too.
  const std::string room_for_books(share, '9');

  std::vector<std::string> groups;
  for (const std::string& system : systems) {
    if (!groups.empty()) {
      std::string longer = groups.back() + "," + system;
      if (fits(room_for_books, longer)) {
        groups.back() = std::move(longer);
        continue;
      }
    }
    // Not tried out here: a system too long to share a check with a book makes SplitIntoChecks
    // throw below.
    groups.push_back(system);
  }

  CheckPlan plan;
  for (const std::string& group : groups) {
    QuerySettings with_group = query;
    with_group.systemid = group;
    CheckPlan part = SplitIntoChecks(books, with_group, service, table);
    for (PlannedCheck& check : part.checks) {
      check.systemid = group;
      plan.checks.push_back(std::move(check));
    }
  }
  return plan;
}

std::string CheckFileName(const char* first, std::size_t k) {
  std::string name(first);
  if (k == 0) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  std::size_t number = dot;
  // Drops one 0 before the dot: isbn0.xml with k = 12 becomes isbn12.xml. A name without a dot
  // gets the number at its end.
  if (number > 0 && name[number - 1] == '0') --number;
  return name.substr(0, number) + std::to_string(k) + name.substr(dot);
}

}  // namespace toshokan

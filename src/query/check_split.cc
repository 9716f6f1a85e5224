#include "query/check_split.h"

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

std::string CheckFileName(const char* first, std::size_t k) {
  std::string name(first);
  if (k == 0) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  std::size_t number = dot;
  if (number > 0 && name[number - 1] == '0') --number;
  return name.substr(0, number) + std::to_string(k) + name.substr(dot);
}

}  // namespace toshokan

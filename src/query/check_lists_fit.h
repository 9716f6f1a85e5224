#ifndef TOSHOKAN_QUERY_CHECK_LISTS_FIT_H_
#define TOSHOKAN_QUERY_CHECK_LISTS_FIT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace toshokan {

/// How many of the first ISBNs of the comma-separated `isbn_list` fit the
/// check request's field (kIsbnLimit) together with `system_list`.
std::size_t IsbnsThatFit(std::string_view isbn_list, std::string_view system_list);

/// The error line for an ISBN list and a system list that do not fit the
/// check request together: their length, how many of the ISBNs would fit
/// with these systems, and the reading list (--isbn-file=FILE) for the rest,
/// or fewer systems when not one fits. A run that splits its list into
/// several checks has no use for it.
std::string ListsDoNotFitMessage(std::string_view isbn_list, std::string_view system_list);

}  // namespace toshokan

#endif  // TOSHOKAN_QUERY_CHECK_LISTS_FIT_H_

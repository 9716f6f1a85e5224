#include "query/check_lists_fit.h"

#include "query/api_vocabulary.h"
#include "query/query_settings.h"

namespace toshokan {
namespace {

constexpr std::size_t kJoinLength = sizeof(api::kSystemIdKey) - 1;

std::size_t CountItems(std::string_view list) {
  std::size_t count = 1;
  for (char c : list) count += c == ',' ? 1 : 0;
  return count;
}

}  // namespace

std::size_t IsbnsThatFit(std::string_view isbn_list, std::string_view system_list) {
  const std::size_t fixed = kJoinLength + system_list.size();
  if (fixed >= kIsbnLimit) return 0;
  const std::size_t room = kIsbnLimit - fixed;
  std::size_t count = 0;
  std::size_t start = 0;  // of the next ISBN
  for (;;) {
    const std::size_t comma = isbn_list.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? isbn_list.size() : comma;
    if (end > room) return count;  // the list up to this ISBN is too long
    ++count;
    if (comma == std::string_view::npos) return count;
    start = comma + 1;
  }
}

std::string ListsDoNotFitMessage(std::string_view isbn_list, std::string_view system_list) {
  const std::size_t length = isbn_list.size() + kJoinLength + system_list.size();
  std::string line = "the ISBN list and the system list come to " + std::to_string(length) +
                     " characters in the check request, where " +
                     std::to_string(kIsbnLimit) + " fit: ";
  const std::size_t fit = IsbnsThatFit(isbn_list, system_list);
  if (fit == 0) {
    return line + "with these systems not one of the ISBNs fits; give fewer systems";
  }
  return line + "with these systems " + std::to_string(fit) + " of the " +
         std::to_string(CountItems(isbn_list)) +
         " ISBNs fit; give the others in a reading list with --isbn-file=FILE";
}

}  // namespace toshokan

#include "query/check_lists_fit.h"

#include "base/messages.h"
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
  const std::size_t fit = IsbnsThatFit(isbn_list, system_list);
  if (fit == 0) {
    // TRANSLATORS: the characters of both lists, then the most that fit.
    return Format(_("the ISBN list and the system list come to %s characters in the check "
                    "request, where %s fit: with these systems not one of the ISBNs fits; "
                    "give fewer systems"),
                  {std::to_string(length), std::to_string(kIsbnLimit)});
  }
  // TRANSLATORS: the characters of both lists, the most that fit, then the
  // ISBNs that fit and all the ISBNs.
  return Format(_("the ISBN list and the system list come to %s characters in the check "
                  "request, where %s fit: with these systems %s of the %s ISBNs fit; give "
                  "the others in a reading list with --isbn-file=FILE"),
                {std::to_string(length), std::to_string(kIsbnLimit), std::to_string(fit),
                 std::to_string(CountItems(isbn_list))});
}

}  // namespace toshokan

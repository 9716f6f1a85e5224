#ifndef TOSHOKAN_CLI_READING_LIST_H_
#define TOSHOKAN_CLI_READING_LIST_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

/// The most books one run checks, and the largest reading list it reads.
inline constexpr std::size_t kReadingListMaxBooks = 1000;
inline constexpr std::size_t kReadingListMaxBytes = std::size_t{4} << 20;

/// Receives whole stderr lines ("toshokan: ...\n").
using WarningLine = std::function<void(std::string_view)>;

/// The bytes of the reading list `path` ("-": standard input), at most
/// kReadingListMaxBytes: a longer one throws RunError(kExitUsage), one that
/// cannot be read RunError(kExitLocalFile). Messages begin with `what`
/// ("the reading list books.txt").
std::string ReadReadingListBytes(const std::string& path,
                                 const std::string& what);

/// One book of a reading list: its ISBN as it is sent, and what the list
/// says of it (UTF-8, controls shown as '?', at most 200 characters; empty
/// where the list gives nothing).
struct ListedBook {
  std::string isbn;
  std::string title;
  std::string author;
};

/// The books of a reading list's bytes, in its order, with the titles and
/// authors it names: a CSV's column Title, タイトル or 書名 and Author,
/// Authors, 著者 or 著者名 (any case); in a list of lines, the text from
/// the first tab or comma, or from the first space that no part of a spaced
/// ISBN follows. A refused CSV line names its title. A file whose first line
/// names a title or author column but no ISBN column throws
/// RunError(kExitUsage). Otherwise as ParseReadingList.
std::vector<ListedBook> ParseReadingListBooks(std::string_view bytes,
                                              const std::string& shown,
                                              const WarningLine& warn);

/// The ISBNs of `books`, in order.
std::vector<std::string> IsbnsOf(const std::vector<ListedBook>& books);

/// The ISBNs of a reading list's bytes, in its order, each as it is sent
/// (digits, an ISBN-10 maybe ending in X, no hyphens or spaces). The text
/// is UTF-8 or Shift_JIS, recognised as the command's other text is. Its
/// form is decided by the content: a CSV export (comma or tab separated,
/// quoted fields) when a line before any ISBN is a header naming a column
/// ISBN, ISBN13 or ISBN-13 (in any case; the first such column with a value
/// wins), else one ISBN a line (blank lines and lines starting with '#'
/// skipped). A value that is not a 10- or 13-digit ISBN gets one warning
/// naming `shown` and its line, and is skipped; a wrong check digit gets the
/// warning the isbn argument gets.
std::vector<std::string> ParseReadingList(std::string_view bytes,
                                          const std::string& shown,
                                          const WarningLine& warn);

/// The key that tells two ISBNs (as sent) of one book apart from others: an
/// ISBN-10 with a right check digit becomes its ISBN-13; any other stays as
/// it is.
std::string BookKey(std::string_view isbn);

/// The books of a run with a reading list: the items of the isbn argument
/// (read as the list's values are; one that is no ISBN is warned about and
/// skipped), then the list's, each book once, in the order it first
/// appears. A list with no usable ISBN, or more than kReadingListMaxBooks
/// books in all, throws RunError(kExitUsage) beginning with `what`.
std::vector<std::string> CollectBooks(std::string_view isbn_argument,
                                      const std::vector<std::string>& listed,
                                      const std::string& what,
                                      const WarningLine& warn);

/// CollectBooks with the titles: a book given twice keeps the first place,
/// and the first title and author any of its lines gives.
std::vector<ListedBook> CollectListedBooks(std::string_view isbn_argument,
                                           const std::vector<ListedBook>& listed,
                                           const std::string& what,
                                           const WarningLine& warn);

/// Reads, parses and collects the books of `path` with the isbn argument.
std::vector<ListedBook> LoadReadingListBooks(const std::string& path,
                                             std::string_view isbn_argument,
                                             const WarningLine& warn);

/// LoadReadingList's ISBNs alone.
std::vector<std::string> LoadReadingList(const std::string& path,
                                         std::string_view isbn_argument,
                                         const WarningLine& warn);

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_READING_LIST_H_

#include "cli/reading_list.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/messages.h"
#include "base/run_error.h"
#include "base/trim.h"
#include "encoding/kanji_converter.h"
#include "retrieval/http/client_message.h"
#include "cli/isbn_check.h"
#include "config/settings.h"

namespace toshokan {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A line's own white space: the line feed already ended it.
std::string_view Trimmed(std::string_view text) { return Trim(text, " \t\r"); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerName(std::string_view name) {
  std::string lower;
  for (char c : Trimmed(name)) lower += Lower(c);
  return lower;
}

bool IsIsbnColumn(std::string_view name) {
  const std::string lower = LowerName(name);
  return lower == "isbn" || lower == "isbn13" || lower == "isbn-13";
}

bool IsTitleColumn(std::string_view name) {
  const std::string lower = LowerName(name);
  return lower == "title" || lower == "タイトル" || lower == "書名";
}

bool IsAuthorColumn(std::string_view name) {
  const std::string lower = LowerName(name);
  return lower == "author" || lower == "authors" || lower == "著者" ||
         lower == "著者名";
}

constexpr std::size_t kTitleMaxCharacters = 200;

// A title or author as the run shows it: one line of text, every control
// character a '?', at most kTitleMaxCharacters characters. The text is
// UTF-8 by now (the list was converted).
std::string CleanTitle(std::string_view value) {
  value = Trimmed(value);
  std::string title;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size();) {
    const unsigned char lead = static_cast<unsigned char>(value[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    length = std::min(length, value.size() - i);
    if (++characters > kTitleMaxCharacters) break;
    const bool c1 = lead == 0xC2 && length == 2 &&
                    static_cast<unsigned char>(value[i + 1]) < 0xA0;
    if (lead < 0x20 || lead == 0x7F || c1) {
      title += '?';
    } else {
      title.append(value.substr(i, length));
    }
    i += length;
  }
  return title;
}

// A value as it is sent: hyphens and spaces dropped, 10 or 13 characters,
// digits but for an X ending an ISBN-10. Nothing for anything else.
std::optional<std::string> CleanIsbn(std::string_view value) {
  std::string isbn;
  for (char c : value) {
    if (c == '-' || c == ' ') continue;
    if (c == 'x') c = 'X';
    if (!(c >= '0' && c <= '9') && c != 'X') return std::nullopt;
    isbn += c;
  }
  if (isbn.size() != 10 && isbn.size() != 13) return std::nullopt;
  const std::size_t x = isbn.find('X');
  if (x != std::string::npos && !(isbn.size() == 10 && x == 9)) return std::nullopt;
  return isbn;
}

// A spreadsheet keeps the leading digits of a number it was given as text
// ="9784334926946"; a quoted field may also hold white space around it.
std::string_view UnwrapSpreadsheetText(std::string_view value) {
  value = Trimmed(value);
  if (value.size() >= 3 && value.front() == '=' && value[1] == '"' &&
      value.back() == '"') {
    value = Trimmed(value.substr(2, value.size() - 3));
  }
  return value;
}

/// The records of CSV text, each with the line it starts on. Fields may be
/// quoted ("" is a quote inside them, and they may hold line ends); text
/// after a closing quote belongs to the field, as lenient readers take it.
class CsvReader {
 public:
  CsvReader(std::string_view text, char separator, std::size_t first_line)
      : text_(text), separator_(separator), line_(first_line) {}

  /// The next record, false at the end of the text.
  bool Next(std::vector<std::string>* fields, std::size_t* line) {
    if (at_ >= text_.size()) return false;
    *line = line_;
    fields->clear();
    std::string field;
    bool quoted = false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (quoted) {
        if (c == '"') {
          if (at_ < text_.size() && text_[at_] == '"') {
            field += '"';
            ++at_;
          } else {
            quoted = false;
          }
        } else {
          if (c == '\n') ++line_;
          field += c;
        }
      } else if (c == '"' && Trimmed(field).empty()) {
        field.clear();
        quoted = true;
      } else if (c == separator_) {
        fields->push_back(std::move(field));
        field.clear();
      } else if (c == '\n') {
        ++line_;
        break;
      } else {
        field += c;
      }
    }
    if (!field.empty() && field.back() == '\r') field.pop_back();
    fields->push_back(std::move(field));
    return true;
  }

 private:
  std::string_view text_;
  char separator_;
  std::size_t line_;
  std::size_t at_ = 0;
};

// The fields of one header line split at `separator`.
std::vector<std::string> HeaderFields(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::size_t unused;
  CsvReader(line, separator, 1).Next(&fields, &unused);
  return fields;
}

// The ISBN columns of a header line, in order, and the separator they were
// found with; nothing when the line names none.
struct CsvHeader {
  char separator;
  std::vector<std::size_t> isbn_columns;
  std::optional<std::size_t> title_column;
  std::optional<std::size_t> author_column;
};

std::optional<CsvHeader> ReadHeader(std::string_view line) {
  std::optional<CsvHeader> without_isbn;
  for (char separator : {',', '\t'}) {
    CsvHeader header{separator, {}, std::nullopt, std::nullopt};
    const std::vector<std::string> fields = HeaderFields(line, separator);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (IsIsbnColumn(fields[i])) header.isbn_columns.push_back(i);
      if (!header.title_column && IsTitleColumn(fields[i])) header.title_column = i;
      if (!header.author_column && IsAuthorColumn(fields[i])) header.author_column = i;
    }
    if (!header.isbn_columns.empty()) return header;
    if (!without_isbn && (header.title_column || header.author_column)) {
      without_isbn = header;
    }
  }
  // A header that names its books but not their ISBNs: the export's
  // columns, not a list of lines whose first line is a book.
  return without_isbn;
}

// Where the title of a line of a list of lines begins: at the first tab or
// comma, or at the first space that no part of a spaced ISBN can follow
// ("978 4 10 101001 4" stays one ISBN); npos for a line without one.
std::size_t TitleStart(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t' || c == ',') return i;
    if (c == ' ' && i + 1 < line.size()) {
      const char next = line[i + 1];
      if (!(next >= '0' && next <= '9') && next != '-' && next != ' ' &&
          next != 'X') {
        return i;
      }
    }
  }
  return std::string_view::npos;
}

class ListReader {
 public:
  ListReader(const std::string& shown, const WarningLine& warn)
      : shown_(shown), warn_(warn) {}

  // Takes one value of line `line`: kept when it is an ISBN, else warned
  // about (naming the title the line gives, if any) and skipped.
  void Take(std::string_view value, std::size_t line, std::string title = {},
            std::string author = {}, std::string unnamed_title = {}) {
    if (value.empty()) {
      // TRANSLATORS: the reading list, the line number (and the title).
      Warn(line, title, _("%s line %s: no ISBN; skipped"),
           _("%s line %s (%s): no ISBN; skipped"));
      return;
    }
    std::optional<std::string> isbn = CleanIsbn(value);
    if (!isbn) {
      // TRANSLATORS: the reading list, the line number (and the title).
      Warn(line, title, _("%s line %s: not a 10- or 13-digit ISBN; skipped"),
           _("%s line %s (%s): not a 10- or 13-digit ISBN; skipped"));
      return;
    }
    if (title.empty()) title = std::move(unnamed_title);
    for (const std::string& warning : CheckDigitWarnings(*isbn)) {
      warn_("toshokan: " + warning + "\n");
    }
    books_.push_back({std::move(*isbn), std::move(title), std::move(author)});
  }

  std::vector<ListedBook> Take() { return std::move(books_); }

 private:
  void Warn(std::size_t line, const std::string& title, const char* plain,
            const char* titled) {
    const std::string number = std::to_string(line);
    warn_("toshokan: " +
          (title.empty() ? Format(plain, {shown_, number})
                         : Format(titled, {shown_, number, PrintableText(title)})) +
          "\n");
  }

  const std::string& shown_;
  const WarningLine& warn_;
  std::vector<ListedBook> books_;
};

// The cell of `column` in a record, when the record has it.
std::string_view Cell(const std::vector<std::string>& fields,
                      const std::optional<std::size_t>& column) {
  if (!column || *column >= fields.size()) return {};
  return fields[*column];
}

// The ISBN of each record of CSV text after its header, which begins on
// line `first_line`.
void TakeRecords(std::string_view text, const CsvHeader& header,
                 std::size_t first_line, ListReader& list) {
  CsvReader records(text, header.separator, first_line);
  std::vector<std::string> fields;
  std::size_t line = 0;
  while (records.Next(&fields, &line)) {
    if (fields.size() == 1 && Trimmed(fields[0]).empty()) continue;
    std::string_view value;
    for (std::size_t column : header.isbn_columns) {
      if (column >= fields.size()) continue;
      value = UnwrapSpreadsheetText(fields[column]);
      if (!value.empty()) break;
    }
    list.Take(value, line, CleanTitle(Cell(fields, header.title_column)),
              CleanTitle(Cell(fields, header.author_column)));
  }
}

}  // namespace

std::vector<ListedBook> ParseReadingListBooks(std::string_view bytes,
                                              const std::string& shown,
                                              const WarningLine& warn) {
  KanjiConverter converter;
  converter.SetNkfOption("-w80");
  const std::string converted = converter.NkfConvert(bytes);
  std::string_view text = converted;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());

  ListReader list(shown, warn);
  std::size_t line_number = 0;
  std::size_t at = 0;
  bool deciding = true;  // no line has told the form yet
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = Trimmed(text.substr(at, end - at));
    ++line_number;
    if (deciding && !line.empty()) {
      if (std::optional<CsvHeader> header = ReadHeader(line)) {
        if (header->isbn_columns.empty()) {
          // TRANSLATORS: %s the reading list's name.
          throw RunError(kExitUsage,
                         Format(_("%s has no ISBN, ISBN13 or ISBN-13 column"), {shown}));
        }
        TakeRecords(text.substr(std::min(end + 1, text.size())), *header,
                    line_number + 1, list);
        return list.Take();
      }
      if (line.front() != '#') deciding = false;
    }
    if (!line.empty() && line.front() != '#') {
      const std::size_t title = TitleStart(line);
      if (title == std::string_view::npos) {
        list.Take(line, line_number);
      } else {
        // Only a CSV's refused lines are named by their titles: here the
        // title is the rest of the very line the message points to.
        list.Take(Trimmed(line.substr(0, title)), line_number, {}, {},
                  CleanTitle(line.substr(title + 1)));
      }
    }
    at = end + 1;
  }
  return list.Take();
}

std::vector<std::string> ParseReadingList(std::string_view bytes,
                                          const std::string& shown,
                                          const WarningLine& warn) {
  return IsbnsOf(ParseReadingListBooks(bytes, shown, warn));
}

std::vector<std::string> IsbnsOf(const std::vector<ListedBook>& books) {
  std::vector<std::string> isbns;
  isbns.reserve(books.size());
  for (const ListedBook& book : books) isbns.push_back(book.isbn);
  return isbns;
}

std::string BookKey(std::string_view isbn) {
  const std::optional<CheckDigit> check = ExamineIsbn(isbn);
  if (!check || isbn.size() != 10 || check->given != check->expected) {
    return std::string(isbn);
  }
  // The ISBN-13 of an ISBN-10: 978, its first nine digits, a new check digit.
  std::string thirteen = "978" + std::string(isbn.substr(0, 9));
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (thirteen[i] - '0') * (i % 2 == 0 ? 1 : 3);
  thirteen += static_cast<char>('0' + (10 - sum % 10) % 10);
  return thirteen;
}

std::vector<std::string> CollectBooks(std::string_view isbn_argument,
                                      const std::vector<std::string>& listed,
                                      const std::string& what,
                                      const WarningLine& warn) {
  std::vector<ListedBook> books;
  for (const std::string& isbn : listed) books.push_back({isbn, {}, {}});
  return IsbnsOf(CollectListedBooks(isbn_argument, books, what, warn));
}

std::vector<ListedBook> CollectListedBooks(std::string_view isbn_argument,
                                           const std::vector<ListedBook>& listed,
                                           const std::string& what,
                                           const WarningLine& warn) {
  // TRANSLATORS: the reading list ("the reading list FILE").
  if (listed.empty()) {
    throw RunError(kExitUsage, Format(_("%s holds no usable ISBN"), {what}));
  }
  std::vector<ListedBook> books;
  std::unordered_map<std::string, std::size_t> seen;  // book key: its place
  auto add = [&](const ListedBook& book) {
    auto [it, added] = seen.try_emplace(BookKey(book.isbn), books.size());
    if (added) {
      books.push_back(book);
      return;
    }
    // The book stays where it first came; a later line may still name it.
    ListedBook& first = books[it->second];
    if (first.title.empty()) first.title = book.title;
    if (first.author.empty()) first.author = book.author;
  };
  // The argument's items are read as the list's lines are; their check
  // digits were warned about with the argument.
  while (!isbn_argument.empty()) {
    const std::size_t comma = isbn_argument.find(',');
    const std::string_view item = isbn_argument.substr(0, comma);
    if (std::optional<std::string> isbn = CleanIsbn(item)) {
      add({*isbn, {}, {}});
    } else if (!item.empty()) {
      warn("toshokan: " +
           Format(_("isbn argument: \"%s\" is not a 10- or 13-digit ISBN; "
                    "skipped"),
                  {PrintableText(item)}) +
           "\n");
    }
    if (comma == std::string_view::npos) break;
    isbn_argument.remove_prefix(comma + 1);
  }
  const std::size_t from_argument = books.size();
  for (const ListedBook& book : listed) add(book);
  if (books.size() > kReadingListMaxBooks) {
    const std::string count = std::to_string(books.size());
    const std::string most = std::to_string(kReadingListMaxBooks);
    throw RunError(
        kExitUsage,
        from_argument > 0
            // TRANSLATORS: the reading list, the books, the most in one run.
            ? Format(_("%s and the isbn argument give %s books; at most %s are "
                       "checked in one run"),
                     {what, count, most})
            // TRANSLATORS: the reading list, the books, the most in one run.
            : Format(_("%s holds %s books; at most %s are checked in one run"),
                     {what, count, most}));
  }
  return books;
}

std::vector<std::string> LoadReadingList(const std::string& path,
                                         std::string_view isbn_argument,
                                         const WarningLine& warn) {
  return IsbnsOf(LoadReadingListBooks(path, isbn_argument, warn));
}

std::vector<ListedBook> LoadReadingListBooks(const std::string& path,
                                             std::string_view isbn_argument,
                                             const WarningLine& warn) {
  const bool from_stdin = path == "-";
  const std::string shown = from_stdin ? _("standard input") : PathForMessage(path);
  // TRANSLATORS: the reading list's file, as the messages about it name it.
  const std::string what = from_stdin ? _("the reading list on standard input")
                                      : Format(_("the reading list %s"), {shown});
  const std::string bytes = ReadReadingListBytes(path, what);
  return CollectListedBooks(isbn_argument,
                            ParseReadingListBooks(bytes, shown, warn), what,
                            warn);
}

}  // namespace toshokan

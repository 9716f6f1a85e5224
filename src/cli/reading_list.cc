#include "cli/reading_list.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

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

bool IsIsbnColumn(std::string_view name) {
  std::string lower;
  for (char c : Trimmed(name)) lower += Lower(c);
  return lower == "isbn" || lower == "isbn13" || lower == "isbn-13";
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
};

std::optional<CsvHeader> ReadHeader(std::string_view line) {
  for (char separator : {',', '\t'}) {
    CsvHeader header{separator, {}};
    const std::vector<std::string> fields = HeaderFields(line, separator);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (IsIsbnColumn(fields[i])) header.isbn_columns.push_back(i);
    }
    if (!header.isbn_columns.empty()) return header;
  }
  return std::nullopt;
}

class ListReader {
 public:
  ListReader(const std::string& shown, const WarningLine& warn)
      : shown_(shown), warn_(warn) {}

  // Takes one value of line `line`: kept when it is an ISBN, else warned
  // about and skipped.
  void Take(std::string_view value, std::size_t line) {
    if (value.empty()) {
      // TRANSLATORS: the reading list, the line number.
      Warn(line, _("%s line %s: no ISBN; skipped"));
      return;
    }
    std::optional<std::string> isbn = CleanIsbn(value);
    if (!isbn) {
      // TRANSLATORS: the reading list, the line number.
      Warn(line, _("%s line %s: not a 10- or 13-digit ISBN; skipped"));
      return;
    }
    for (const std::string& warning : CheckDigitWarnings(*isbn)) {
      warn_("toshokan: " + warning + "\n");
    }
    isbns_.push_back(std::move(*isbn));
  }

  std::vector<std::string> Take() { return std::move(isbns_); }

 private:
  void Warn(std::size_t line, const char* pattern) {
    warn_("toshokan: " + Format(pattern, {shown_, std::to_string(line)}) + "\n");
  }

  const std::string& shown_;
  const WarningLine& warn_;
  std::vector<std::string> isbns_;
};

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
    list.Take(value, line);
  }
}

}  // namespace

std::vector<std::string> ParseReadingList(std::string_view bytes,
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
        TakeRecords(text.substr(std::min(end + 1, text.size())), *header,
                    line_number + 1, list);
        return list.Take();
      }
      if (line.front() != '#') deciding = false;
    }
    if (!line.empty() && line.front() != '#') list.Take(line, line_number);
    at = end + 1;
  }
  return list.Take();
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
  // TRANSLATORS: the reading list ("the reading list FILE").
  if (listed.empty()) {
    throw RunError(kExitUsage, Format(_("%s holds no usable ISBN"), {what}));
  }
  std::vector<std::string> books;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& isbn) {
    if (seen.insert(BookKey(isbn)).second) books.push_back(isbn);
  };
  // The argument's items are read as the list's lines are; their check
  // digits were warned about with the argument.
  while (!isbn_argument.empty()) {
    const std::size_t comma = isbn_argument.find(',');
    const std::string_view item = isbn_argument.substr(0, comma);
    if (std::optional<std::string> isbn = CleanIsbn(item)) {
      add(*isbn);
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
  for (const std::string& isbn : listed) add(isbn);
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
  const bool from_stdin = path == "-";
  const std::string shown = from_stdin ? _("standard input") : PathForMessage(path);
  // TRANSLATORS: the reading list's file, as the messages about it name it.
  const std::string what = from_stdin ? _("the reading list on standard input")
                                      : Format(_("the reading list %s"), {shown});
  const std::string bytes = ReadReadingListBytes(path, what);
  return CollectBooks(isbn_argument, ParseReadingList(bytes, shown, warn), what,
                      warn);
}

}  // namespace toshokan

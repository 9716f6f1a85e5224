#include "cli/command_line.h"

#include <string_view>

#include "base/messages.h"
#include "base/run_error.h"
#include "encoding/search_word.h"
#include "query/prefectures.h"
#include "retrieval/http/client_message.h"
#include "cli/isbn_check.h"
#include "config/settings.h"

namespace toshokan {
namespace {

enum class Field { kPref, kIsbn, kGeocode, kSystemId };

struct Keyword {
  std::string_view text;
  Field field;
  std::size_t skipped;
  std::size_t limit;
};

// In order of priority: an argument holding several fills the first only.
constexpr Keyword kKeywords[] = {
    {"word", Field::kPref, 4, kPrefLimit},
    {"isbn", Field::kIsbn, 4, kIsbnLimit},
    {"geo", Field::kGeocode, 3, kGeocodeLimit},
    {"systemid", Field::kSystemId, 8, kSystemIdLimit},
};

// `pattern` names the keyword, the value's length and the limit, in the
// unit it counts.
[[noreturn]] void ValueTooLong(const char* pattern, std::string_view keyword,
                               std::size_t length, std::size_t limit) {
  throw RunError(kExitUsage, Format(pattern, {keyword, std::to_string(length),
                                              std::to_string(limit)}));
}

// `list` with the spaces on either side of each comma dropped: a list typed
// "4334926940, 4880861561" in quotes means what it says without them.
std::string WithoutSpacesAroundCommas(std::string_view list) {
  std::string out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == ',') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += ',';
      while (i + 1 < list.size() && list[i + 1] == ' ') ++i;
    } else {
      out += list[i];
    }
  }
  return out;
}

std::vector<std::string_view> Items(std::string_view list) {
  std::vector<std::string_view> items;
  for (;;) {
    std::size_t comma = list.find(',');
    items.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    list.remove_prefix(comma + 1);
  }
}

bool IsDecimalNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    text.remove_prefix(1);
  }
  bool digits = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Word_Word, as library-system identifiers are: ASCII letters and digits,
// beginning with a letter, with at least one underscore between parts.
bool LooksLikeSystemId(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text.front()) || text.back() == '_') {
    return false;
  }
  bool underscore = false;
  char previous = '\0';
  for (char c : text) {
    if (c == '_') {
      if (previous == '_') return false;
      underscore = true;
    } else if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9')) {
      return false;
    }
    previous = c;
  }
  return underscore;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The percent-encoded search word back as UTF-8 text.
std::string PercentDecoded(std::string_view encoded) {
  std::string text;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() &&
        HexDigit(encoded[i + 1]) >= 0 && HexDigit(encoded[i + 2]) >= 0) {
      text += static_cast<char>(HexDigit(encoded[i + 1]) * 16 +
                                HexDigit(encoded[i + 2]));
      i += 2;
    } else {
      text += encoded[i];
    }
  }
  return text;
}

// The pref value for a word: a prefecture's name, in whatever form people
// write it, goes as the kanji the service's lists are searched by.
std::string SearchWordValue(std::string_view word,
                            std::optional<TextEncoding> word_encoding) {
  std::string encoded = EncodeSearchWord(word, word_encoding);
  if (const Prefecture* prefecture = FindPrefecture(PercentDecoded(encoded))) {
    return EncodeSearchWord(prefecture->word, TextEncoding::kUtf8);
  }
  return encoded;
}

// An isbn list with the hyphens and spaces inside each ISBN dropped, as a
// reading list drops them; an item that is no ISBN stays as typed.
std::string WithoutIsbnSeparators(std::string_view list) {
  std::string out;
  for (std::string_view item : Items(list)) {
    if (!out.empty() || item.data() != list.data()) out += ',';
    if (ExamineIsbn(item)) {
      for (char c : item) {
        if (c != '-' && c != ' ') out += c;
      }
    } else {
      out += item;
    }
  }
  return out;
}

// Fills one field from `value`, as the keyword argument does.
void FillField(const Keyword& keyword, std::string_view value,
               QuerySettings& query,
               std::optional<TextEncoding> word_encoding) {
  std::string list;
  if (keyword.field == Field::kIsbn) {
    list = WithoutIsbnSeparators(WithoutSpacesAroundCommas(value));
    value = list;
  } else if (keyword.field == Field::kSystemId) {
    list = WithoutSpacesAroundCommas(value);
    value = list;
  }
  switch (keyword.field) {
    case Field::kPref: {
      std::string encoded = SearchWordValue(value, word_encoding);
      if (encoded.size() > kPrefLimit) {
        // Three encoded characters per byte of UTF-8.
        // TRANSLATORS: the keyword, the value's length, the most that fit.
        ValueTooLong(_("the %s value is %s bytes of UTF-8 long; at most %s fit"),
                     keyword.text, encoded.size() / 3, kPrefLimit / 3);
      }
      query.pref = std::move(encoded);
      break;
    }
    case Field::kIsbn:
    case Field::kGeocode:
    case Field::kSystemId: {
      if (value.size() > keyword.limit) {
        // TRANSLATORS: the keyword, the value's length, the most that fit.
        ValueTooLong(_("the %s value is %s characters long; at most %s fit"),
                     keyword.text, value.size(), keyword.limit);
      }
      std::string& field = keyword.field == Field::kIsbn ? query.isbn
                           : keyword.field == Field::kGeocode
                               ? query.geocode
                               : query.systemid;
      field.assign(value);
      break;
    }
  }
}

}  // namespace

std::string_view KeywordFor(std::string_view argument) {
  if (argument.empty()) return {};
  const std::string list = WithoutSpacesAroundCommas(argument);
  const std::vector<std::string_view> items = Items(list);
  auto all = [&](bool (*test)(std::string_view)) {
    for (std::string_view item : items) {
      if (!test(item)) return false;
    }
    return true;
  };
  if (all([](std::string_view item) { return ExamineIsbn(item).has_value(); })) {
    return "isbn";
  }
  if (items.size() == 2 && all(IsDecimalNumber)) return "geo";
  if (all(LooksLikeSystemId)) return "systemid";
  return "word";
}

std::string KeywordlessWarning(std::string_view argument) {
  // The console's encoding, as a path in a message is shown: on Windows the
  // argument came as UTF-16 and is UTF-8 by now.
  const std::string shown = PathForMessage(PrintableLine(argument));
  std::string_view keyword = KeywordFor(argument);
  if (keyword.empty()) {
    return Format(_("ignored \"%s\": it has no keyword"), {shown});
  }
  // TRANSLATORS: the argument as typed, then the same with the keyword it
  // most likely lacks in front (isbn4334926940).
  return Format(_("ignored \"%s\": it has no keyword (did you mean %s?)"),
                {shown, std::string(keyword) + shown});
}

std::vector<std::string> ParseCommandLine(
    int argc, const char* const* argv, QuerySettings& query, Console& console,
    std::optional<TextEncoding> word_encoding, const HomeValues& home) {
  std::vector<std::string> warnings;
  bool given[4] = {false, false, false, false};
  if (argc <= 1) console.Print(kUsageHint);
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    bool has_keyword = false;
    for (const Keyword& keyword : kKeywords) {
      std::size_t at = argument.find(keyword.text);
      if (at == std::string_view::npos) continue;
      has_keyword = true;
      std::string_view value = argument.substr(at + keyword.skipped);
      // isbn=4334926940, as other commands take their values.
      if (value.starts_with('=')) value.remove_prefix(1);
      FillField(keyword, value, query, word_encoding);
      given[static_cast<int>(keyword.field)] = true;
      break;  // one field per argument
    }
    if (!has_keyword) warnings.push_back(KeywordlessWarning(argument));
  }
  // The reader's own defaults, where the command line gives no value.
  const std::optional<std::string>* home_values[] = {&home.word, nullptr,
                                                     &home.geo, &home.systemid};
  for (const Keyword& keyword : kKeywords) {
    const int field = static_cast<int>(keyword.field);
    if (!given[field] && home_values[field] && *home_values[field]) {
      FillField(keyword, **home_values[field], query, TextEncoding::kUtf8);
    }
  }
  if (query.pref.empty()) query.pref = EncodeSearchWord(kDefaultSearchWord);
  return warnings;
}

}  // namespace toshokan

/*
 * Turns the program's arguments into the fields of a query. Each argument is searched for the
 * keywords in table order, and the text behind the first one found is checked against that field's
 * limit before it is stored. The search word alone is encoded on the way, so its limit holds for
 * the encoded text. A value that is too long ends parsing with a usage error; fields filled from
 * earlier arguments keep what they got.
 */
#include "run/command_line.h"

#include <string_view>

#include "base/run_error.h"
#include "encoding/search_word.h"

namespace toshokan {
namespace {

enum class Field { kPref, kIsbn, kGeocode, kSystemId };

struct Keyword {
  std::string_view text;
  Field field;
  // Equals the length of text, so the substr in ParseCommandLine starts at the argument's end at
  // the latest and cannot throw.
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

[[noreturn]] void ValueTooLong(std::string_view keyword, std::size_t length,
                               std::size_t limit, std::string_view unit) {
  throw RunError(kExitUsage, "the " + std::string(keyword) + " value is " +
                                 std::to_string(length) + " " +
                                 std::string(unit) + " long; at most " +
                                 std::to_string(limit) + " fit");
}

}  // namespace

void ParseCommandLine(int argc, const char* const* argv, QuerySettings& query,
                      Console& console,
                      std::optional<TextEncoding> word_encoding) {
  if (argc <= 1) {
    query.pref = EncodeSearchWord(kDefaultSearchWord);
    console.Print(kUsageHint);
    return;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    for (const Keyword& keyword : kKeywords) {
      // The keyword may stand anywhere: --isbn12 gives 12, but isbn=12 gives =12, since nothing
      // behind the keyword is stripped.
      std::size_t at = argument.find(keyword.text);
      if (at == std::string_view::npos) continue;
      std::string_view value = argument.substr(at + keyword.skipped);
      switch (keyword.field) {
        case Field::kPref: {
          std::string encoded = EncodeSearchWord(value, word_encoding);
          // Measured after encoding: the six UTF-8 bytes of 東京 become 18 characters.
          if (encoded.size() > kPrefLimit) {
            // Three encoded characters per byte of UTF-8.
            ValueTooLong(keyword.text, encoded.size() / 3, kPrefLimit / 3,
                         "bytes of UTF-8");
          }
          query.pref = std::move(encoded);
          break;
        }
        case Field::kIsbn:
        case Field::kGeocode:
        case Field::kSystemId: {
          if (value.size() > keyword.limit) {
            ValueTooLong(keyword.text, value.size(), keyword.limit,
                         "characters");
          }
          std::string& field = keyword.field == Field::kIsbn ? query.isbn
                               : keyword.field == Field::kGeocode
                                   ? query.geocode
                                   : query.systemid;
          field.assign(value);
          break;
        }
      }
      break;  // one field per argument
    }
  }
  // Covers arguments that gave no search word, such as an isbn alone; a pref the caller had
  // already set stays.
  if (query.pref.empty()) query.pref = EncodeSearchWord(kDefaultSearchWord);
}

}  // namespace toshokan

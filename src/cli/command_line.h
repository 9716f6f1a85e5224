#ifndef TOSHOKAN_CLI_COMMAND_LINE_H_
#define TOSHOKAN_CLI_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "encoding/kanji_converter.h"
#include "query/query_settings.h"

namespace toshokan {

/// The hint printed, with no line end, when there are no arguments.
inline constexpr char kUsageHint[] = "isbn,word,geo,systemid";

/// The reader's defaults from the settings, each used when the command line
/// gives no value for its keyword (UTF-8).
struct HomeValues {
  std::optional<std::string> word;
  std::optional<std::string> geo;
  std::optional<std::string> systemid;
};

/// Fills pref, isbn, geocode and systemid from the arguments: each argument
/// fills the field of the first of "word", "isbn", "geo", "systemid" it
/// contains, with the text after the keyword (one '=' right after the
/// keyword dropped; in isbn and systemid lists, the spaces around commas);
/// later arguments replace earlier ones; an argument without a keyword is
/// ignored, with a warning. The search word (given or the default) is
/// percent-encoded into pref. Prints the usage hint when there are no
/// arguments. A word that names a prefecture (FindPrefecture) is sent as
/// its kanji; hyphens and spaces inside an ISBN are dropped. Fields the
/// arguments leave empty take `home`'s values. A value longer than its field throws RunError(kExitUsage).
/// `word_encoding` is what the system says its command line is in; a word
/// valid in it is read so, any other is recognised. Returns the warnings,
/// one line each without "toshokan: " and line end, in argument order.
std::vector<std::string> ParseCommandLine(
    int argc, const char* const* argv, QuerySettings& query, Console& console,
    std::optional<TextEncoding> word_encoding = std::nullopt,
    const HomeValues& home = {});

/// The keyword an argument without one most likely lacks: "isbn" for ISBNs
/// (digits, X and hyphens of an ISBN's length, comma-separated), "geo" for
/// two comma-separated numbers, "systemid" for Word_Word identifiers,
/// "word" for other text; nothing for an empty argument.
std::string_view KeywordFor(std::string_view argument);

/// The warning for an argument without a keyword: `ignored "ARG": it has no
/// keyword (did you mean isbnARG?)`, the argument shown printable.
std::string KeywordlessWarning(std::string_view argument);

/// The program's arguments as the system holds them, and their encoding
/// when the system says it. POSIX: argv as given, in the LC_CTYPE locale's
/// codeset (none for a codeset the converter does not read, such as the C
/// locale's). Windows: the UTF-16 command line in UTF-8, so that no typed
/// character is lost to the ANSI code page.
struct SystemCommandLine {
  std::vector<std::string> arguments;
  std::optional<TextEncoding> encoding;
};
SystemCommandLine ReadSystemCommandLine(int argc, const char* const* argv);

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_COMMAND_LINE_H_

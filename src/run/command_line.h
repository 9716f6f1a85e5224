#ifndef TOSHOKAN_RUN_COMMAND_LINE_H_
#define TOSHOKAN_RUN_COMMAND_LINE_H_

#include "base/console.h"
#include "run/query_settings.h"

namespace toshokan {

/// The hint printed, with no line end, when there are no arguments.
inline constexpr char kUsageHint[] = "isbn,word,geo,systemid";

/// Fills pref, isbn, geocode and systemid from the arguments: each argument
/// fills the field of the first of "word", "isbn", "geo", "systemid" it
/// contains, with the text after the keyword; later arguments replace
/// earlier ones; an argument without a keyword is ignored. The search word
/// (given or the default) is percent-encoded into pref. Prints the usage
/// hint when there are no arguments. A value longer than its field throws
/// RunError(kExitUsage).
void ParseCommandLine(int argc, const char* const* argv, QuerySettings& query,
                      Console& console);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_COMMAND_LINE_H_

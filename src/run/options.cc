/*
 * Splits the arguments in one pass into whole-argument options and the rest, which keeps its order
 * and the argc/argv shape that ParseCommandLine takes. The clash between --near and a systemid
 * argument is judged after the pass, so it is found in either order.
 */
#include "run/options.h"

#include <charconv>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

constexpr std::string_view kNear = "--near";

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Whether the keyword search gives this argument to systemid: it must hold
// "systemid" and none of the keywords that come first.
bool IsSystemIdArgument(std::string_view argument) {
  // Mirrors the order of kKeywords in command_line.cc and must change with it: isbn1,systemid goes
  // to isbn and does not count here.
  return Contains(argument, "systemid") && !Contains(argument, "word") &&
         !Contains(argument, "isbn") && !Contains(argument, "geo");
}

int ParseNearCount(std::string_view argument) {
  // The extra 1 skips the equals sign; a bare --near has none and gives an empty value.
  const std::string_view value =
      argument.size() > kNear.size() ? argument.substr(kNear.size() + 1) : "";
  int count = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, count);
  // from_chars takes no plus sign or leading space, stops at the x of 3x and reports overflow
  // through ec; 05 is read as 5.
  if (value.empty() || ec != std::errc() || ptr != end || count < kNearMin ||
      count > kNearMax) {
    throw RunError(kExitUsage,
                   "--near needs the number of nearest libraries, from " +
                       std::to_string(kNearMin) + " to " +
                       std::to_string(kNearMax) + ", as --near=N; not \"" +
                       PrintableLine(argument) + "\"");
  }
  return count;
}

}  // namespace

RunOptions TakeRunOptions(int argc, const char* const* argv) {
  RunOptions options;
  // The pointers are kept, not the text, so the argv strings must outlive the result.
  if (argc > 0) options.arguments.push_back(argv[0]);
  bool systemid_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--json") {
      options.json = true;
    } else if (argument == kNear || argument.starts_with("--near=")) {
      options.near = ParseNearCount(argument);
    } else {
      systemid_given = systemid_given || IsSystemIdArgument(argument);
      options.arguments.push_back(argv[i]);
    }
  }
  // Zero can only mean that --near was not given, as kNearMin is 1.
  if (options.near != 0 && systemid_given) {
    throw RunError(kExitUsage,
                   "--near chooses the library systems from the libraries "
                   "near the point; give it without a systemid argument");
  }
  return options;
}

}  // namespace toshokan

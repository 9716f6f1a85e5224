// ParseCommandLine on any argument vector: the input's NUL bytes separate
// the arguments; an empty input is a run without arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "fuzz_check.h"
#include "cli/command_line.h"

namespace {

bool IsPercentEncoded(std::string_view text) {
  if (text.size() % 3 != 0) return false;
  auto lower_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  };
  for (std::size_t i = 0; i < text.size(); i += 3) {
    if (text[i] != '%' || !lower_hex(text[i + 1]) || !lower_hex(text[i + 2])) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace toshokan;
  std::vector<std::string> arguments;
  if (size > 0) {
    std::string_view rest = fuzz::AsText(data, size);
    for (;;) {
      std::size_t nul = rest.find('\0');
      arguments.emplace_back(rest.substr(0, nul));
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
  }
  std::vector<const char*> argv = {"toshokan"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  std::string out;
  Console console = fuzz::StringConsole(ConsoleEncoding::kShiftJis, &out);
  QuerySettings query;
  try {
    ParseCommandLine(argc, argv.data(), query, console);
  } catch (const RunError& error) {
    fuzz::Check(error.status() == kExitUsage,
                "a command-line error is a usage error");
    return 0;
  }
  fuzz::Check(out == (argc == 1 ? std::string_view(kUsageHint) : ""),
              "the hint is printed exactly when there are no arguments");
  // pref goes into an address as it is: only %hh escapes may carry the word,
  // so it can never add or end a query key.
  fuzz::Check(!query.pref.empty() && IsPercentEncoded(query.pref),
              "pref is the percent-encoded word");
  fuzz::Check(query.pref.size() <= kPrefLimit, "pref fits its limit");
  // An isbn list longer than its field is refused where the check request
  // is built (a reading list takes any number of books), not here.
  fuzz::Check(query.geocode.size() <= kGeocodeLimit, "geocode fits its limit");
  fuzz::Check(query.systemid.size() <= kSystemIdLimit,
              "systemid fits its limit");
  fuzz::Check(query.session.empty(), "the command line sets no session");
  return 0;
}

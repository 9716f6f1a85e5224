// ScanResponse on any text: the scan of a service answer must survive
// whatever the service sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "fuzz_check.h"
#include "retrieval/scan/convert_and_scan.h"

namespace {

// The number on one "continue:N\n" line, or false when the line is not one.
bool ParseContinueLine(std::string_view line, long long* value) {
  constexpr std::string_view kPrefix = "continue:";
  if (!line.starts_with(kPrefix)) return false;
  std::string_view number = line.substr(kPrefix.size());
  bool negative = !number.empty() && number.front() == '-';
  if (negative) number.remove_prefix(1);
  if (number.empty() || number.size() > 10) return false;
  long long v = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace toshokan;
  std::string out;
  Console console = fuzz::StringConsole(ConsoleEncoding::kShiftJis, &out);
  QuerySettings query;
  int result;
  try {
    result = ScanResponse(fuzz::AsText(data, size), query, console);
  } catch (const RunError& error) {
    fuzz::Check(error.status() == kExitService,
                "a scan error is the service breaking its contract");
    return 0;
  }
  fuzz::Check(query.session.size() <= kSessionLimit,
              "a kept session identifier fits its limit");

  // The console shows only continue lines, and the result is the last one
  // shown, or 1 when none was.
  long long last = 1;
  std::string_view rest(out);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    fuzz::Check(end != std::string_view::npos, "console output ends a line");
    fuzz::Check(ParseContinueLine(rest.substr(0, end), &last),
                "console output is continue:N lines");
    rest.remove_prefix(end + 1);
  }
  fuzz::Check(result == last, "the result is the last continue value shown");

  // Fed in pieces, cut where the input's bytes say, the scan sees the same
  // tokens.
  std::string_view text = fuzz::AsText(data, size);
  std::string pieces_out;
  Console pieces_console =
      fuzz::StringConsole(ConsoleEncoding::kShiftJis, &pieces_out);
  QuerySettings pieces_query;
  ResponseScanner scanner;
  std::size_t from = 0;
  for (std::size_t i = 0; from < size; ++i) {
    const std::size_t length = 1 + data[i % size] % 17;
    scanner.Feed(text.substr(from, length));
    from += length;
  }
  scanner.Finish();
  fuzz::Check(scanner.Apply(pieces_query, pieces_console) == result,
              "pieces give the same continue value");
  fuzz::Check(pieces_out == out, "pieces print the same lines");
  fuzz::Check(pieces_query.session == query.session,
              "pieces keep the same session identifier");
  return 0;
}

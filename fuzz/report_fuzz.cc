// The availability summary's token rules on any isbn0.txt bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/kanji_converter.h"
#include "fuzz_check.h"
#include "report/availability_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace toshokan;
  std::string sjis_out;
  std::string utf8_out;
  Console sjis = fuzz::StringConsole(ConsoleEncoding::kShiftJis, &sjis_out);
  Console utf8 = fuzz::StringConsole(ConsoleEncoding::kUtf8, &utf8_out);
  PrintReportTokens(fuzz::AsText(data, size), sjis);
  PrintReportTokens(fuzz::AsText(data, size), utf8);

  // A UTF-8 console shows the same summary, every piece of service text
  // converted and nothing else touched. The pieces end before a space, a
  // line end or a colon, none of which can be a trail byte, so converting
  // the pieces one by one or the whole output at once gives the same text.
  fuzz::Check(fuzz::IsValidUtf8(utf8_out), "UTF-8 console output is UTF-8");
  fuzz::Check(Cp932ToUtf8(sjis_out) == utf8_out,
              "both consoles show the same summary");
  return 0;
}

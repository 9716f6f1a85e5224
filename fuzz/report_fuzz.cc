// The availability summary's token rules on any isbn0.txt bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/kanji_converter.h"
#include "fuzz_check.h"
#include "report/availability_report.h"
#include "report/token_stream.h"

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

  // The file is read in pieces: however the text is cut, and however far a
  // name looks ahead past the pieces it has, the summary is the same. The
  // first byte picks the size of the pieces.
  if (size > 0) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::size_t step = 1 + data[0] % 16;
    std::size_t at = 0;
    TokenStream pieces(
        [&](char* buffer, std::size_t capacity) {
          const std::size_t n = std::min({step, capacity, text.size() - at});
          std::memcpy(buffer, text.data() + at, n);
          at += n;
          return n;
        },
        " <>\n", step);
    std::string cut_out;
    Console cut = fuzz::StringConsole(ConsoleEncoding::kShiftJis, &cut_out);
    PrintReportTokens(pieces, cut);
    fuzz::Check(cut_out == sjis_out, "the summary read in pieces is the same");
  }
  return 0;
}

// The kanji converter on any bytes, recognition included. The first byte
// picks the conversion: even "-w80", odd "-s -d" as well, whose properties
// are stated against the "-w80" output. The rest is the text.
//
// "-w80" and "-s -d" read a text the same way (recognition depends on the
// input alone), so the "-s -d" output must equal converting the "-w80" output
// with "-s -d" once its reading is pinned to UTF-8 by a byte-order mark.
// Without the mark the second conversion would recognise afresh, and a short
// valid UTF-8 text is often valid code page 932 too: that difference is
// allowed, not a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/kanji_converter.h"
#include "fuzz_check.h"

namespace {

/// Every lead byte is followed by a trail byte, and no byte is one that
/// code page 932 never uses.
bool IsCp932Structure(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return false;
    if (i + 1 == text.size()) return false;
    const unsigned trail = static_cast<unsigned char>(text[++i]);
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
  }
  return true;
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace toshokan;
  if (size == 0) return 0;
  const bool to_shift_jis = data[0] & 1;
  const std::string_view in = fuzz::AsText(data + 1, size - 1);

  KanjiConverter utf8;
  fuzz::Check(utf8.SetNkfOption("-w80"), "-w80 is accepted");
  const std::string as_utf8 = utf8.NkfConvert(in);
  fuzz::Check(fuzz::IsValidUtf8(as_utf8), "-w80 output is valid UTF-8");

  fuzz::Check(fuzz::IsValidUtf8(Cp932ToUtf8(in)),
              "Cp932ToUtf8 output is valid UTF-8");
  if (!to_shift_jis) return 0;

  KanjiConverter sjis;
  fuzz::Check(sjis.SetNkfOption("-s -d"), "-s -d is accepted");
  const std::string as_sjis = sjis.NkfConvert(in);
  fuzz::Check(IsCp932Structure(as_sjis),
              "-s -d output has a trail byte after every lead byte");
  // Every character written has a code page 932 form, or is a character
  // reference: reading it back meets no invalid sequence.
  fuzz::Check(Cp932ToUtf8(as_sjis).find(kReplacementUtf8) == std::string::npos,
              "-s -d output reads back without a replacement character");

  // Each CR LF became LF and nothing else changed: in the "-w80" text CR and
  // LF are the same characters, so it shows what the line ends were. A CR LF
  // in the output is left only where a lone CR stood before a CR LF.
  fuzz::Check(Count(as_sjis, "\n") == Count(as_utf8, "\n"),
              "-s -d keeps every LF");
  fuzz::Check(Count(as_sjis, "\r") ==
                  Count(as_utf8, "\r") - Count(as_utf8, "\r\n"),
              "-s -d drops exactly the CR of each CR LF");
  fuzz::Check(Count(as_sjis, "\r\n") == Count(as_utf8, "\r\r\n"),
              "-s -d leaves a CR LF only after a lone CR");

  const std::string pinned = "\xEF\xBB\xBF" + as_utf8;
  fuzz::Check(sjis.NkfConvert(pinned) == as_sjis,
              "-s -d of the -w80 output (read as UTF-8) equals -s -d of the "
              "input");
  return 0;
}

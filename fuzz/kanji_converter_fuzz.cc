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
//
// Converted to Shift_JIS, in pieces, the text must come out as the plain
// loops make it of the whole (no ASCII fast path, the CR LF collapse a buffer
// at a time, no three-byte shortcut).
//
// The same text cut into pieces, where the input's own hash says, must come
// out of every streaming converter as the whole does: the recogniser, the
// answer converter (with its second pass where its early choice fails) and
// the converter of a named encoding. The hash also shrinks the recognition
// windows, so that short inputs reach every path of the early choice.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/kanji_converter.h"
#include "encoding/plain_conversion.h"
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

std::uint64_t Fnv(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

/// `text` cut at places a generator seeded with `seed` picks.
std::vector<std::string_view> Pieces(std::string_view text, std::uint64_t seed) {
  std::vector<std::string_view> pieces;
  const std::uint64_t longest = 1 + seed % 13;
  std::size_t from = 0;
  while (from < text.size()) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::size_t size = static_cast<std::size_t>(1 + (seed >> 33) % longest);
    pieces.push_back(text.substr(from, size));
    from += pieces.back().size();
  }
  return pieces;
}

struct Streamed {
  std::string text;
  std::optional<std::uint64_t> nul;
};

Streamed StreamAnswer(const std::vector<std::string_view>& pieces, toshokan::KanjiOutput to,
                      const toshokan::RecognitionWindows& windows) {
  using namespace toshokan;
  Streamed out;
  AnswerConverter converter(to, [&](std::string_view p) { out.text.append(p); }, windows);
  std::optional<std::uint64_t> told;
  for (const std::string_view piece : pieces) {
    converter.Feed(piece);
    const auto nul = converter.first_nul_offset();
    fuzz::Check(!told || nul == told, "a NUL once told stays where it was");
    told = nul;
  }
  if (converter.Finish()) {
    out.nul = converter.first_nul_offset();
    fuzz::Check(!told || out.nul == told, "a NUL once told stays where it was");
    return out;
  }
  out.text.clear();
  out.nul = ConvertReplayable(
                [&](const KanjiConverter::PieceSink& sink) {
                  for (const std::string_view piece : pieces) sink(piece);
                },
                to, [&](std::string_view p) { out.text.append(p); }, windows)
                .first_nul_offset;
  fuzz::Check(!told || out.nul == told, "a NUL told early is the one found again");
  return out;
}

Streamed ConvertNamed(toshokan::TextEncoding encoding,
                      const std::vector<std::string_view>& pieces, toshokan::KanjiOutput to) {
  using namespace toshokan;
  Streamed out;
  StreamConverter converter(encoding, to, [&](std::string_view p) { out.text.append(p); });
  for (const std::string_view piece : pieces) converter.Feed(piece);
  converter.Finish();
  out.nul = converter.first_nul_offset();
  return out;
}

void CheckPiecesMatchTheWhole(std::string_view in, toshokan::KanjiOutput to) {
  using namespace toshokan;
  const std::uint64_t hash = Fnv(in);
  RecognitionWindows small;
  small.prologue = 8 + hash % 64;
  small.rated = 1 + (hash >> 8) % 32;
  small.early = small.rated + (hash >> 16) % 64;
  const std::vector<std::string_view> whole = {in};
  for (const RecognitionWindows& windows : {small, RecognitionWindows{}}) {
    const std::vector<std::string_view> pieces = Pieces(in, hash >> 24);
    const TextEncoding encoding = RecogniseEncoding(in, windows);
    EncodingRecogniser recogniser(windows);
    for (const std::string_view piece : pieces) recogniser.Feed(piece);
    fuzz::Check(recogniser.Finish() == encoding,
                "the recogniser fed pieces decides as for the whole text");
    const Streamed expected = ConvertNamed(encoding, whole, to);
    const Streamed named = ConvertNamed(encoding, pieces, to);
    fuzz::Check(named.text == expected.text && named.nul == expected.nul,
                "a named encoding converts pieces as the whole");
    if (to == KanjiOutput::kShiftJisLf) {
      fuzz::Check(named.text == PlainShiftJisConversion(encoding, in),
                  "the fast paths give the bytes of the plain loops");
    }
    const Streamed answer = StreamAnswer(pieces, to, windows);
    fuzz::Check(answer.text == expected.text,
                "an answer in pieces converts as the whole text");
    fuzz::Check(answer.nul == expected.nul, "an answer in pieces finds the same NUL");
  }
  KanjiConverter whole_converter;
  whole_converter.SetNkfOption(to == KanjiOutput::kUtf8 ? "-w80" : "-s -d");
  fuzz::Check(StreamAnswer(Pieces(in, hash), to, {}).text == whole_converter.NkfConvert(in),
              "an answer in pieces converts as NkfConvert converts the whole");
}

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
  CheckPiecesMatchTheWhole(in, to_shift_jis ? KanjiOutput::kShiftJisLf : KanjiOutput::kUtf8);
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

/*
 * Checks streamed conversion against conversion of the same text in one go. A text is converted
 * whole with the encoding RecogniseEncoding gives it, then again for many sets of cut points, and
 * the output, the recognised encoding and the NUL offset have to agree. The streamed side goes
 * through AnswerConverter, which picks an encoding early; when its Finish returns false, the
 * helper drops that output and converts again through ConvertReplayable, so both routes end in one
 * comparison. The last two tests look at the early choice on a long text and at the size of the
 * output pieces.
 */
#include "encoding/stream_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::kSampleCp932;
using test_text::ToShiftJis;
using test_text::ToUtf8;
using test_text::Utf16;

// Streaming: every way of cutting a text into pieces must give what the
// whole text gives.

struct Converted {
  std::string text;
  // Byte offset in the input, counting a byte-order mark: 4 for ff fe 41 00 00 00 42 00.
  std::optional<std::uint64_t> nul;
  bool settled = true;  // the early reading held
};

// Splits `text` into cuts.size() + 1 views which, joined, give the text again. They point into the
// caller's bytes, so those must outlive them.
std::vector<std::string_view> Cut(std::string_view text, const std::vector<std::size_t>& cuts) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (const std::size_t at : cuts) {
    // Each offset is clamped between the previous cut and the end, so a backward one yields an
    // empty piece: cuts 4 and 2 on six bytes give pieces of 4, 0 and 2 bytes.
    const std::size_t to = std::min(std::max(at, from), text.size());
    pieces.push_back(text.substr(from, to - from));
    from = to;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// Streams first and starts over from the same pieces if the early reading fails. Both passes get
// the same `windows`, so they recognise the text under the same limits.
Converted ConvertPieces(const std::vector<std::string_view>& pieces, KanjiOutput to,
                        const RecognitionWindows& windows) {
  Converted result;
  AnswerConverter converter(to, [&](std::string_view p) { result.text.append(p); }, windows);
  for (const std::string_view piece : pieces) {
    converter.Feed(piece);
    // Once told, the place of a NUL must not change.
    if (const auto nul = converter.first_nul_offset()) {
      if (result.nul) {
        EXPECT_EQ(*result.nul, *nul);
      }
      result.nul = nul;
    }
  }
  result.settled = converter.Finish();
  // Asked once more, since the loop looks only after a Feed and the end of the text may settle a
  // NUL too.
  if (const auto nul = converter.first_nul_offset()) result.nul = nul;
  if (!result.settled) {
    // What was sent so far came from the wrong encoding; without this the second pass would be
    // appended to it.
    result.text.clear();
    const ReplayedConversion again = ConvertReplayable(
        [&](const KanjiConverter::PieceSink& sink) {
          for (const std::string_view piece : pieces) sink(piece);
        },
        to, [&](std::string_view p) { result.text.append(p); }, windows);
    // A place told in the first pass must survive the change of encoding. If none was told, the
    // second pass may still find one, so there is nothing to compare.
    if (result.nul) {
      EXPECT_EQ(result.nul, again.first_nul_offset);
    }
    result.nul = again.first_nul_offset;
  }
  return result;
}

/// Where U+0000 is in `text` read as `encoding`, found the plain way.
std::optional<std::uint64_t> NulIn(TextEncoding encoding, std::string_view text) {
  const bool utf16 = encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
  for (std::size_t i = 0; i < text.size(); i += utf16 ? 2 : 1) {
    // UTF-16 is stepped by whole units, so two zero bytes count only inside one unit: in ff fe 41
    // 00 42 00 00 43 the zeros at 5 and 6 belong to different units. A single zero byte left at an
    // odd end is no NUL either.
    if (text[i] == '\0' && (!utf16 || (i + 1 < text.size() && text[i + 1] == '\0'))) return i;
  }
  return std::nullopt;
}

// The reference result: one Feed, with the encoding fixed beforehand. The offset is taken from
// NulIn, so the converter's own answer is checked here as well.
Converted ConvertWhole(std::string_view text, KanjiOutput to, const RecognitionWindows& windows) {
  Converted result;
  const TextEncoding encoding = RecogniseEncoding(text, windows);
  StreamConverter converter(encoding, to, [&](std::string_view p) { result.text.append(p); });
  converter.Feed(text);
  converter.Finish();
  result.nul = NulIn(encoding, text);
  EXPECT_EQ(converter.first_nul_offset(), result.nul);
  return result;
}

// Returns void because the ASSERT macros require it. A failed one leaves this helper only, and the
// caller goes on to its next text.
void ExpectPiecesMatchTheWhole(std::string_view text, const RecognitionWindows& windows,
                               const std::vector<std::vector<std::size_t>>& cut_sets) {
  for (const KanjiOutput to : {KanjiOutput::kShiftJisLf, KanjiOutput::kUtf8}) {
    const Converted whole = ConvertWhole(text, to, windows);
    const TextEncoding encoding = RecogniseEncoding(text, windows);
    for (const std::vector<std::size_t>& cuts : cut_sets) {
      const std::vector<std::string_view> pieces = Cut(text, cuts);
      const Converted streamed = ConvertPieces(pieces, to, windows);
      ASSERT_TRUE(streamed.text == whole.text)
          << "cuts " << ::testing::PrintToString(cuts) << " settled " << streamed.settled;
      ASSERT_EQ(streamed.nul, whole.nul) << ::testing::PrintToString(cuts);

      // The recogniser alone, fed the same pieces, which tells a wrong recognition apart from a
      // wrong conversion.
      EncodingRecogniser recogniser(windows);
      for (const std::string_view piece : pieces) recogniser.Feed(piece);
      ASSERT_EQ(recogniser.Finish(), encoding) << ::testing::PrintToString(cuts);

      // With the encoding given, what is left to go wrong is the joining of characters and line
      // ends across pieces.
      std::string fixed;
      StreamConverter converter(encoding, to, [&](std::string_view p) { fixed.append(p); });
      for (const std::string_view piece : pieces) converter.Feed(piece);
      converter.Finish();
      ASSERT_TRUE(fixed == whole.text) << ::testing::PrintToString(cuts);
    }
  }
}

/// Every cut into two pieces, one-byte pieces, and a few random cuttings.
std::vector<std::vector<std::size_t>> CutSets(std::size_t size, unsigned seed) {
  // The empty set leaves the text in one piece. For size 3 the fixed sets are {}, {0}, {1}, {2},
  // {3} and {1, 2}; the cuts at 0 and 3 put an empty piece at the start or the end.
  std::vector<std::vector<std::size_t>> sets = {{}};
  for (std::size_t at = 0; at <= size; ++at) sets.push_back({at});
  std::vector<std::size_t> every;
  for (std::size_t at = 1; at < size; ++at) every.push_back(at);
  sets.push_back(every);
  // A given seed yields the same cuts on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  for (int n = 0; n < 20; ++n) {
    std::vector<std::size_t> cuts;
    // Steps are 1 to 7 bytes. The first cut is at 0, so these sets open with an empty piece.
    for (std::size_t at = 0; at < size; at += 1 + random() % 7) cuts.push_back(at);
    sets.push_back(cuts);
  }
  return sets;
}

TEST(StreamConverterTest, TextInPiecesConvertsAsTheWhole) {
  // Small windows, so that short texts reach every path of the early choice.
  RecognitionWindows small;
  small.prologue = 48;
  small.rated = 6;
  small.early = 10;
  const std::string decl_sjis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
  const struct {
    const char* name;
    // A std::string, since some texts hold zero bytes; the one built with length 11 counts 3 + 1 +
    // 3 + 4 bytes.
    std::string text;
  } cases[] = {
      {"ASCII with CR LF", "<a>\r\nb\rc\r\n\r\r\n</a>\r"},
      {"UTF-8 with BOM", Hex("efbbbf") + "<a>千葉\r\n①髙</a>"},
      {"UTF-16LE with BOM and a CR LF", Hex("fffe 4353 4984 0d00 0a00 3dd8 dadc 4100")},
      {"UTF-16BE odd length", Hex("feff 5343 8449 00")},
      {"CP932 word", kSampleCp932},
      {"EUC-JP 0x8F", Hex("c0e9 8fb0a1 cdd5 0a")},
      {"ISO-2022-JP", Hex("61 1b2442 4069 4d55 1b2849 3645 1b2842 0d0a 1b24")},
      // The choice made early proves wrong further on: half-width kana
      // pairs that are Latin letters in UTF-8, then a CP932 kanji.
      {"late CP932", "<a>" + std::string("caf\xC3\xA9 x\xC3\xA9 ") + "\x90\xE7\x97\x74</a>"},
      {"late UTF-8 after a rated stretch", Hex("e8a8 e8a8 e8a8 e8a8") + "千葉"},
      {"escapes, then a high byte", Hex("1b2442 4069 1b2842") + "千葉"},
      {"an escape right before the first high byte", "<?\x1B(B\xE6xml"},
      {"declared and valid", decl_sjis + Hex("eee0 0d0a 90e7")},
      {"declared, invalid near the end", decl_sjis + Hex("eee0 90e7 9774 ff")},
      {"declared UTF-8 over 7-bit ISO-2022-JP",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Hex("1b2442 4069 4d55 1b2842 0d0a")},
      {"declared UTF-8, escapes, then UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Hex("1b2442 4069 1b2842") + "千葉"},
      {"declared, ASCII, then the declared encoding", decl_sjis + "ab\r\n" + Hex("eee0 90e7")},
      {"declared, ASCII, then invalid in it", decl_sjis + "ab" + Hex("eee0 ff")},
      {"declared UTF-16 without BOM", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>A", false)},
      {"declared UTF-16, a lone surrogate", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", false) +
                                                Hex("3dd8 4100")},
      {"NUL in UTF-8", std::string("<a>\0\xE5\x8D\x83</a>", 11)},
      {"NUL in UTF-16", Hex("fffe 4100 0000 4200")},
      {"zero bytes, no NUL, in UTF-16", Hex("fffe 4100 4200 0043")},
      {"NUL in declared UTF-16", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", true) + Hex("0000 0041")},
      {"invalid everywhere", Hex("80 ff 80 fe a0 fd")},
      {"CR at every seam", "\r\n\r\n\r\r\n千\r\n"},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPiecesMatchTheWhole(c.text, small, CutSets(c.text.size(), seed++));
    ExpectPiecesMatchTheWhole(c.text, RecognitionWindows{}, {{}, {c.text.size() / 2}});
    // With the program's windows, the whole-text path agrees too.
    EXPECT_TRUE(ConvertWhole(c.text, KanjiOutput::kShiftJisLf, RecognitionWindows{}).text ==
                ToShiftJis(c.text));
    EXPECT_TRUE(ConvertWhole(c.text, KanjiOutput::kUtf8, RecognitionWindows{}).text ==
                ToUtf8(c.text));
  }
}

TEST(StreamConverterTest, EarlyChoiceIsRevisedOnlyWhenTheTextProvesItWrong) {
  // 70 KB of "2×a" in UTF-8, which reads as CP932 too (a half-width kana
  // and a kanji) but is rated UTF-8; then CP932 kanji, invalid in UTF-8.
  std::string text = "<a>";
  while (text.size() < 70000) text += "2\xC3\x97" "a ";
  // The loop adds 5 bytes a turn to the first 3 and stops at 70003.
  const std::string clean = text + "</a>";
  const std::string turned = text + "\x90\xE7\x97\x74</a>";
  Converted converted = ConvertPieces({clean}, KanjiOutput::kShiftJisLf, {});
  EXPECT_TRUE(converted.settled);
  // 81 7E is the multiplication sign in code page 932, so finding it shows that C3 97 was read as
  // UTF-8.
  EXPECT_NE(converted.text.find("2\x81\x7E" "a"), std::string::npos);
  // Both cuts fall between the C3 and the 97 of a multiplication sign: the 5-byte groups start at
  // 3 + 5k, so at 98 and 69998, and 97 comes two bytes later. The bytes that are invalid in UTF-8
  // arrive in the last piece.
  converted = ConvertPieces(Cut(turned, {100, 70000}), KanjiOutput::kShiftJisLf, {});
  EXPECT_FALSE(converted.settled);
  // As a whole the text reads as CP932: the same bytes.
  EXPECT_TRUE(converted.text == turned);
  EXPECT_TRUE(converted.text == ToShiftJis(turned));
}

TEST(StreamConverterTest, PiecesOfStreamedOutputAreLarge) {
  // Each line takes 36 bytes in UTF-8 and, in Shift_JIS, 29 with its CR or 28 without. A 256 KiB
  // piece that loses its CRs shrinks to about 247 KiB, still above the 240 KiB asked for below.
  std::string text;
  while (text.size() < (3u << 20)) text += "<name>千葉県立図書館</name>\r\n";
  std::vector<std::size_t> sizes;
  AnswerConverter converter(KanjiOutput::kShiftJisLf,
                            [&](std::string_view piece) { sizes.push_back(piece.size()); });
  for (std::size_t at = 0; at < text.size(); at += 6000) {
    converter.Feed(std::string_view(text).substr(at, 6000));
  }
  EXPECT_TRUE(converter.Finish());
  // At least three pieces, so the loop has two or more to check; it leaves out the last, which
  // holds whatever remained.
  ASSERT_GT(sizes.size(), 2u);
  // 256 KiB of output, less the CRs of its CR LF pairs.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_GE(sizes[i], 240u * 1024);
}

}  // namespace
}  // namespace toshokan

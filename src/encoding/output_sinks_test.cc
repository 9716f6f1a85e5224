#include "encoding/output_sinks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/plain_conversion.h"
#include "encoding/stream_converter.h"
#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::ToShiftJis;
using test_text::ToUtf8;

TEST(OutputSinksTest, ShiftJisOutputMakesOnlyCrLfPairsLf) {
  const struct {
    std::string in;
    std::string shift_jis;
  } cases[] = {
      {"a\r\nb\rc\nd\r\r\n\r\n", "a\nb\rc\nd\r\n\n"},
      {"\r", "\r"},
      {"\r\n", "\n"},
      {Hex("90e7 0d0a 9774 0d"), Hex("90e7 0a 9774 0d")},
      {"千葉\r\n", Hex("90e7 9774 0a")},
      {Hex("fffe 0d00 0a00 4100 0d00"), "\nA\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
  }
  // UTF-8 output leaves line ends alone.
  EXPECT_EQ(ToUtf8("a\r\nb\rc\n千葉\r\n"), "a\r\nb\rc\n千葉\r\n");
}

TEST(OutputSinksTest, PiecesOfABigTextJoinToTheWholeConversion) {
  // Megabytes of short lines, so that piece seams fall between a CR and its
  // LF somewhere: every CR LF still becomes one LF, and a lone CR stays.
  std::string utf8;
  std::string cp932;
  for (int k = 0; utf8.size() < (3u << 20); k = (k + 7) % 301) {
    utf8 += "日本\r\n" + std::string(k, 'x') + "\r" + "y\r\n";
    cp932 += "\x93\xfa\x96\x7b\n" + std::string(k, 'x') + "\r" + "y\n";
  }
  KanjiConverter converter;
  converter.SetNkfOption("-s -d");
  std::string joined;
  std::size_t pieces = 0;
  converter.NkfConvert(utf8, [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
  });
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(joined == cp932);
  EXPECT_TRUE(converter.NkfConvert(utf8) == cp932);
}

TEST(OutputSinksTest, FastPathsGiveThePlainLoopsBytes) {
  // CRs and high bytes at every place of a sixteen-byte block, lone CRs,
  // CR CR LF, a CR at a piece's end with its LF in the next piece, the
  // three-byte forms at the edges of the shortcut (E0, ED, EF) and broken
  // ones, in every encoding the fast paths serve.
  // Runs of kanji longer than a batch, and in them a character without a
  // code page 932 form (☀) and one with two codes in it (纊: NEC-selected
  // 0xED40 and IBM 0xFA5C).
  std::string utf8;
  for (int k = 0; k < 70; ++k) utf8 += k % 33 == 32 ? "☀" : k % 29 == 28 ? "纊" : "千葉";
  for (int shift = 0; shift < 40; ++shift) {
    utf8 += std::string(shift, 'a') + "\r\n" + std::string(shift % 17, 'b') + "\r" +
            "千葉\r\r\n" + std::string(shift % 5, 'c') + "\xE0\xA0\x80\xED\x9F\xBF" +
            "\xEF\xBF\xBD\xE3\x81\xE3\x80\r\n\n\r";
  }
  const std::string cp932 = ToShiftJis(utf8);
  const struct {
    TextEncoding from;
    std::string text;
  } cases[] = {
      {TextEncoding::kUtf8, utf8},
      {TextEncoding::kCp932, cp932},
      {TextEncoding::kCp932, cp932 + "\x81"},
      {TextEncoding::kCp932, std::string(40, '\xED') + "\x40\xED\x40\xFA\x5C\x81\x7F\x81"},
      {TextEncoding::kEucJp, "\xC0\xE9\xCD\xD5\r\n" + std::string(20, 'x') + "\r"},
      {TextEncoding::kUtf16Le, Hex("0d00 0a00 4100 0d00 0d00 0a00 0a00")},
  };
  for (const auto& c : cases) {
    const std::string plain = PlainShiftJisConversion(c.from, c.text);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16},
                                    std::size_t{33}, c.text.size()}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.from) << " in pieces of " << piece);
      std::string fast;
      StreamConverter converter(c.from, KanjiOutput::kShiftJisLf,
                                [&](std::string_view out) { fast.append(out); });
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        converter.Feed(std::string_view(c.text).substr(at, piece));
      }
      converter.Finish();
      EXPECT_EQ(fast.size(), plain.size());
      EXPECT_TRUE(fast == plain);
    }
  }
}

}  // namespace
}  // namespace toshokan

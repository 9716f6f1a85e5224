#include "encoding/output_sinks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace toshokan

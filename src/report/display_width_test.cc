/*
 * Checks the column arithmetic of DisplayWidth, CutToWidth and LayOutRows against literal results,
 * with narrow, wide and broken text.
 */
#include "report/display_width.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

TEST(DisplayWidthTest, WideAndFullwidthCharactersTakeTwoColumns) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"やさしい夜の本", 14},   // kana and kanji: W
      {"ＡＢ", 4},               // fullwidth forms: F
      {"ｱｲ", 2},                 // halfwidth katakana: H
      {"…·", 2},                 // ambiguous: one
      {"\xF0\xA0\x80\x8B", 2},   // an ideograph outside the BMP
      {"\xE3\x81", 2},           // a cut character: a column a byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

TEST(DisplayWidthTest, CutsLeaveRoomForTheEllipsisAndNeverSplitACharacter) {
  EXPECT_EQ(CutToWidth("やさしい夜の本", 14), "やさしい夜の本");
  // Six wide characters and the "…" fill 13 columns exactly; at 12 only five fit, so the result is
  // 11 wide and one column stays free.
  EXPECT_EQ(CutToWidth("やさしい夜の本", 13), "やさしい夜の…");
  EXPECT_EQ(CutToWidth("やさしい夜の本", 12), "やさしい夜…");  // 10 + 1
  EXPECT_EQ(CutToWidth("abcdef", 4), "abc…");
  EXPECT_EQ(CutToWidth("abc", 0), "");
}

TEST(DisplayWidthTest, RowsLineUpOnATerminalAndArePartedByTwoSpacesElsewhere) {
  const std::vector<TextRow> rows = {
      {"9784334926946", "夜の本", "経堂 (Tokyo_Setagaya)", "and 1 more"},
      {"4880861561", "", "中央 (Tokyo_Setagaya, 0.3 km)"},
  };
  EXPECT_EQ(LayOutRows(rows, false, 0),
            (std::vector<std::string>{
                "9784334926946  夜の本  経堂 (Tokyo_Setagaya)  and 1 more",
                "4880861561  中央 (Tokyo_Setagaya, 0.3 km)"}));
  // The third column is 29 wide and 経堂's cell 21, hence 8 spaces of padding and 2 of separator
  // before "and 1 more". The second row ends at its third cell, which gets no padding.
  EXPECT_EQ(LayOutRows(rows, true, 0),
            (std::vector<std::string>{
                "9784334926946  夜の本  経堂 (Tokyo_Setagaya)          and 1 more",
                "4880861561             中央 (Tokyo_Setagaya, 0.3 km)"}));
  // The first two columns and their separators take 13 + 2 + 6 + 2 = 23 columns; the next 6 hold
  // two kanji, a space and the bracket, and the "…" is the 30th.
  EXPECT_EQ(LayOutRows(rows, true, 30),
            (std::vector<std::string>{"9784334926946  夜の本  経堂 (…",
                                      "4880861561             中央 (…"}));
  // A column no row fills takes no room.
  EXPECT_EQ(LayOutRows({{"a", "", "b"}, {"cc", "", "d"}}, true, 0),
            (std::vector<std::string>{"a   b", "cc  d"}));
}

}  // namespace
}  // namespace toshokan

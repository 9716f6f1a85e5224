#include "run/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "report/display_width.h"

namespace toshokan {
namespace {

// What reached stderr, one string per write.
struct Stderr {
  std::vector<std::string> writes;
  ProgressLine::Writer Writer() {
    return [this](std::string_view s) { writes.emplace_back(s); };
  }
};

const std::string kLine = "checking lending status... 0 polls, 0 s";

// `text` between carriage returns, as the line is drawn.
std::string Drawn(const std::string& text) {
  std::string drawn(1, '\r');
  drawn += text;
  drawn += '\r';
  return drawn;
}

TEST(ProgressLineTest, DrawnWithCarriageReturnsAndBlankedOverItsLength) {
  Stderr err;
  {
    ProgressLine line(true, err.Writer());
    line.Show();
    line.Clear();
    line.Clear();  // nothing left to blank
    line.Show();
  }  // the end of the line's life blanks it too
  const std::string blank = Drawn(std::string(kLine.size(), ' '));
  EXPECT_EQ(err.writes, (std::vector<std::string>{Drawn(kLine), blank,
                                                  Drawn(kLine), blank}));
  for (const std::string& write : err.writes) {
    EXPECT_EQ(write.find('\x1b'), std::string::npos) << "an escape sequence";
  }
}

TEST(ProgressLineTest, CutShortOfTheTerminalWidthAndPaddedOverALongerOne) {
  Stderr err;
  int columns = 0;
  ProgressLine line(true, err.Writer(), [&] { return columns; });
  line.Show();  // width unknown: whole
  columns = 21;
  line.Show();  // 20 columns, the last one left free
  EXPECT_EQ(err.writes[1], Drawn(kLine.substr(0, 20) +
                                 std::string(kLine.size() - 20, ' ')));
  columns = 1;
  line.Show();  // no room: nothing drawn
  EXPECT_EQ(err.writes.size(), 2u);
  line.Clear();  // over the longest line drawn
  EXPECT_EQ(err.writes[2], Drawn(std::string(kLine.size(), ' ')));
}

TEST(ProgressLineTest, DisabledWritesNothing) {
  Stderr err;
  {
    ProgressLine line(false, err.Writer());
    line.Show();
    line.Clear();
  }
  EXPECT_TRUE(err.writes.empty());
}

TEST(ProgressLineTest, JapaneseLineCutAndBlankedByColumns) {
  Stderr err;
  SetMessageLanguage(MessageLanguage::kJapanese);
  {
    int columns = 0;
    ProgressLine line(true, err.Writer(), [&] { return columns; });
    line.CountBooks(1, 40);
    line.Show();
    columns = 12;  // 11 for the line: five kanji and no half of a sixth
    line.Show();
  }
  SetMessageLanguage(MessageLanguage::kEnglish);
  const std::string whole = "貸出状況を確認中… 40 冊中 1 冊完了、ポーリング 0 回、0 秒";
  ASSERT_EQ(err.writes.size(), 3u);
  EXPECT_EQ(err.writes[0], Drawn(whole));
  // Padded over the columns the whole line took, not its bytes.
  EXPECT_EQ(err.writes[1], Drawn("貸出状況を" + std::string(DisplayWidth(whole) - 10, ' ')));
  EXPECT_EQ(err.writes[2], Drawn(std::string(DisplayWidth(whole), ' ')));
}

}  // namespace
}  // namespace toshokan

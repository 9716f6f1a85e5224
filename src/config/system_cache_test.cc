/*
 * Checks the merge, filter and limit rules on strings alone, with no file or environment.
 */
#include "config/system_cache.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

TEST(SystemCacheTest, TheNewComeFirstEachOnceAndOnlyPlainIds) {
  // The '$' refuses the second id, the newline becomes a space, and "old" loses to the name given
  // first.
  const std::string text = FormatSystemCache(
      {{"Tokyo_Setagaya", "東京都世田谷区"}, {"$(rm -rf ~)", "x"},
       {"Tokyo_Pref", "東京\n都立"}},
      {{"Chiba_Kimitsu", "千葉県君津市"}, {"Tokyo_Setagaya", "old"}});
  EXPECT_EQ(text,
            "Tokyo_Setagaya\t東京都世田谷区\nTokyo_Pref\t東京 都立\n"
            "Chiba_Kimitsu\t千葉県君津市\n");
  // Neither added line parses: one id holds a space, the other is empty.
  std::vector<KnownSystem> back = ParseSystemCache(text + "bad id\tx\r\n\n");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].systemid, "Tokyo_Pref");
  EXPECT_EQ(back[2].systemname, "千葉県君津市");
}

TEST(SystemCacheTest, KeepsAtMostTheLimit) {
  std::vector<KnownSystem> many;
  for (std::size_t i = 0; i < kSystemCacheLines + 10; ++i) {
    many.push_back({"S_" + std::to_string(i), ""});
  }
  // 4011 systems go in and 4000 come out.
  const std::string text = FormatSystemCache({{"New_One", ""}}, many);
  EXPECT_EQ(ParseSystemCache(text).size(), kSystemCacheLines);
  EXPECT_EQ(text.rfind("New_One\t\n", 0), 0u);
}

}  // namespace
}  // namespace toshokan

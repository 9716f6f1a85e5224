#include "encoding/search_word.h"

#include <gtest/gtest.h>

#include <string>

namespace toshokan {
namespace {

TEST(SearchWordTest, EncodesEveryByteOfTheUtf8) {
  const struct {
    std::string word;
    std::string encoded;
  } cases[] = {
      {"abc", "%61%62%63"},
      {kDefaultSearchWord, "%e5%8d%83%e8%91%89"},
      {"", ""},
      {" ", "%20"},
      {"=", "%3d"},
      {"a&b+c", "%61%26%62%2b%63"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(EncodeSearchWord(c.word), c.encoded);
  }
}

TEST(SearchWordTest, SameWordInAnyEncodingGivesTheSameValue) {
  const std::string expected = "%e5%9b%b3%e6%9b%b8%e9%a4%a8";  // 図書館
  EXPECT_EQ(EncodeSearchWord("図書館"), expected);
  EXPECT_EQ(EncodeSearchWord("\x90\x7D\x8F\x91\x8A\xD9"), expected);  // CP932
  EXPECT_EQ(EncodeSearchWord("\xBF\xDE\xBD\xF1\xB4\xDB"), expected);  // EUC-JP
}

}  // namespace
}  // namespace toshokan

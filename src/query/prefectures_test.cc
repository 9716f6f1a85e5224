#include "query/prefectures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace toshokan {
namespace {

// Every name, in each of its forms, finds its own prefecture and no other.
TEST(PrefecturesTest, EveryFormFindsItsOwn) {
  ASSERT_EQ(Prefectures().size(), 47u);
  std::set<std::string_view> words;
  for (const Prefecture& prefecture : Prefectures()) {
    words.insert(prefecture.word);
    std::string plain;
    for (std::size_t i = 0; i < prefecture.romaji.size(); ++i) {
      // ō and ū are two bytes of UTF-8 each: the usual spelling drops the mark.
      if (prefecture.romaji.substr(i, 2) == "ō") {
        plain += 'o';
        ++i;
      } else if (prefecture.romaji.substr(i, 2) == "ū") {
        plain += 'u';
        ++i;
      } else {
        plain += prefecture.romaji[i];
      }
    }
    for (const std::string& form :
         {std::string(prefecture.name), std::string(prefecture.word),
          std::string(prefecture.kana), std::string(prefecture.romaji), plain,
          plain + "-" + std::string(prefecture.suffix)}) {
      EXPECT_EQ(FindPrefecture(form), &prefecture) << form;
    }
  }
  EXPECT_EQ(words.size(), 47u);
}

TEST(PrefecturesTest, NothingElseIsOne) {
  for (const char* word : {"", "tokio", "tokyo-fu", "とうきょうと", "京", "東",
                           "kanagawa-to", "osakaa", "Tokyo_Setagaya"}) {
    EXPECT_EQ(FindPrefecture(word), nullptr) << word;
  }
  EXPECT_EQ(FindPrefecture("KyOuTo")->word, "京都");
  EXPECT_EQ(FindPrefecture("ooita")->word, "大分");
  EXPECT_EQ(FindPrefecture("コウチ")->word, "高知");
}

}  // namespace
}  // namespace toshokan

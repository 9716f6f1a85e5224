/*
 * Feeds the same Japanese text in UTF-8, CP932 and EUC-JP to converters that are not told its
 * encoding, so that a misjudged reading shows as wrong output. The short words test the rating by
 * likelihood, where several readings may be free of errors. The long text tests the count of
 * invalid sequences.
 */
#include "encoding/reading_rating.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::ToShiftJis;
using test_text::ToUtf8;

/// EUC-JP of CP932 text, by the JIS arithmetic (double bytes only, plus
/// half-width katakana), to feed many words in both encodings.
std::string Cp932ToEucJp(std::string_view sjis) {
  std::string euc;
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    const auto s1 = static_cast<unsigned char>(sjis[i]);
    if (s1 < 0x80) {
      euc += static_cast<char>(s1);
    } else if (s1 >= 0xA1 && s1 <= 0xDF) {
      euc += '\x8E';
      euc += static_cast<char>(s1);
    } else {
      const auto s2 = static_cast<unsigned char>(sjis[++i]);
      // Two JIS rows share a lead byte, and a trail byte below 0x9F means the first of them. For
      // 90 E7, j1 is 2 * 0x20 = 0x40 and j2 is 0x69, giving C0 E9; for 97 74, j1 drops from 0x4E
      // to 0x4D and j2 is 0x55, giving CD D5. Lead bytes above 0xEF would push j1 past 0x7E, so
      // they must not come in here.
      unsigned j1 = 2 * (s1 - (s1 >= 0xE0 ? 0xB0 : 0x70));
      unsigned j2 = s2 - 0x7E;
      if (s2 < 0x9F) {
        --j1;
        // 0x7F is never a trail byte, so from 0x80 on the offset is one larger: 0x7E gives 0x5F
        // and 0x80 gives 0x60.
        j2 = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
      }
      euc += static_cast<char>(j1 | 0x80);
      euc += static_cast<char>(j2 | 0x80);
    }
  }
  return euc;
}

TEST(ReadingRatingTest, RecognisesShortWordsInEachEncoding) {
  const struct {
    const char* utf8;
    std::string cp932;
    std::string euc_jp;
  } words[] = {
      {"千葉", Hex("90e7 9774"), Hex("c0e9 cdd5")},
      {"東京", Hex("938c 8b9e"), Hex("c5ec b5fe")},
      {"日本", Hex("93fa 967b"), Hex("c6fc cbdc")},
      {"図書館", Hex("907d 8f91 8ad9"), Hex("bfde bdf1 b4db")},
      {"カナ", Hex("834a 8369"), Hex("a5ab a5ca")},
      {"①", Hex("8740"), Hex("ada1")},
      {"㈱", Hex("878a"), Hex("adea")},
      {"髙", Hex("fbfc"), Hex("fce2")},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.utf8);
    EXPECT_EQ(ToUtf8(w.utf8), w.utf8);
    EXPECT_EQ(ToUtf8(w.cp932), w.utf8);
    EXPECT_EQ(ToUtf8(w.euc_jp), w.utf8);
    EXPECT_EQ(ToShiftJis(w.utf8), w.cp932);
    EXPECT_EQ(ToShiftJis(w.euc_jp), w.cp932);
  }
}

TEST(ReadingRatingTest, RecognisesTwoCharacterWords) {
  const char* const words[] = {
      "北海道", "青森", "岩手", "宮城", "秋田", "山形", "福島", "茨城", "栃木",
      "群馬", "埼玉", "神奈川", "新潟", "富山", "石川", "福井", "山梨", "長野",
      "岐阜", "静岡", "愛知", "三重", "滋賀", "京都", "大阪", "兵庫", "奈良",
      "和歌山", "鳥取", "島根", "岡山", "広島", "山口", "徳島", "香川", "愛媛",
      "高知", "福岡", "佐賀", "長崎", "熊本", "大分", "宮崎", "鹿児島", "沖縄",
      "本屋", "書店", "貸出", "返却", "予約", "蔵書", "雑誌", "新聞", "辞書",
      "地図", "漢字", "あい", "ひらがな", "かな", "です", "ほん", "カード",
      "ネット", "ペン", "市立", "県立", "分館", "閲覧", "司書", "文庫", "児童",
      "Ａ館", "第１", "（株）", "「本」", "○×", "々", "〒", "ー", "一",
  };
  for (const char* word : words) {
    SCOPED_TRACE(word);
    const std::string cp932 = ToShiftJis(word);
    EXPECT_EQ(ToUtf8(cp932), word);
    EXPECT_EQ(ToUtf8(Cp932ToEucJp(cp932)), word);
  }
}

TEST(ReadingRatingTest, LongTextIsJudgedByAllOfIt) {
  std::string euc_jp;
  std::string cp932;
  std::string utf8;
  for (int i = 0; i < 5000; ++i) {
    euc_jp += "<name>" + Hex("bfde bdf1 b4db") + "</name>\n";
    cp932 += "<name>" + Hex("907d 8f91 8ad9") + "</name>\n";
    utf8 += "<name>図書館</name>\n";
  }
  EXPECT_EQ(ToShiftJis(euc_jp), cp932);
  EXPECT_EQ(ToUtf8(cp932), utf8);
  // One stray byte far into valid UTF-8 does not make it something else.
  std::string broken = utf8;
  // Each line is 23 bytes, so 100 bytes from the end falls just before a closing tag and splits no
  // character. It is also past the first 65536 bytes, so only the full count meets the error.
  broken.insert(broken.size() - 100, 1, '\xFF');
  const std::string converted = ToShiftJis(broken);
  EXPECT_EQ(converted.size(), cp932.size() + 8);
  EXPECT_NE(converted.find("&#xFFFD;"), std::string::npos);
}

}  // namespace
}  // namespace toshokan

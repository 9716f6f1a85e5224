#include "encoding/search_word.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace toshokan {
namespace {

/// The sweep's figures are for a person studying the rating, not for every
/// test run: they are printed only when TOSHOKAN_TEST_FIGURES is set.
bool ShowFigures() {
  const char* value = std::getenv("TOSHOKAN_TEST_FIGURES");
  return value != nullptr && *value != '\0';
}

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

/// Every byte of `utf8` as the service takes it.
std::string PercentEncoded(std::string_view utf8) {
  std::string encoded;
  for (const char c : utf8) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
    encoded += hex;
  }
  return encoded;
}

/// `utf8` in `encoding`, or nothing when a character has no form there.
std::optional<std::string> Encoded(std::string_view utf8, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) return std::string(utf8);
  // Through the converter's CP932 output, from there to EUC-JP by the JIS
  // arithmetic: characters outside JIS X 0208 are left out.
  KanjiConverter converter;
  converter.SetNkfOption("-s -d");
  const std::string cp932 = converter.NkfConvert("\xEF\xBB\xBF" + std::string(utf8));
  if (cp932.find("&#x") != std::string::npos) return std::nullopt;
  if (encoding == TextEncoding::kCp932) return cp932;
  std::string euc;
  for (std::size_t i = 0; i < cp932.size(); ++i) {
    const auto s1 = static_cast<unsigned char>(cp932[i]);
    if (s1 < 0x80) {
      euc += static_cast<char>(s1);
      continue;
    }
    if (s1 >= 0xA1 && s1 <= 0xDF) {
      euc += '\x8E';
      euc += static_cast<char>(s1);
      continue;
    }
    if (s1 >= 0xED) return std::nullopt;  // NEC and IBM extensions
    const auto s2 = static_cast<unsigned char>(cp932[++i]);
    unsigned j1 = 2 * (s1 - (s1 >= 0xE0 ? 0xB0 : 0x70));
    unsigned j2 = s2 - 0x7E;
    if (s2 < 0x9F) {
      --j1;
      j2 = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
    }
    euc += static_cast<char>(j1 | 0x80);
    euc += static_cast<char>(j2 | 0x80);
  }
  return euc;
}

TEST(SearchWordTest, SystemEncodingReadsWordsOfEveryScript) {
  const char* const words[] = {"café", "München", "Straße", "東京", "한국", "𠮷"};
  const TextEncoding systems[] = {TextEncoding::kUtf8, TextEncoding::kEucJp, TextEncoding::kCp932};
  for (const TextEncoding system : systems) {
    for (const char* word : words) {
      // A word the system cannot write cannot be typed there either.
      const std::optional<std::string> typed = Encoded(word, system);
      if (!typed) continue;
      SCOPED_TRACE(std::string(word) + " in system encoding " +
                   std::to_string(static_cast<int>(system)));
      EXPECT_EQ(EncodeSearchWord(*typed, system), PercentEncoded(word));
    }
  }
  // Without a system encoding the word is rated: Japanese and the other
  // scripts in UTF-8 come out right; a short Latin word in UTF-8 is also
  // valid EUC-JP, which the rating prefers ("caf" and a kanji).
  const struct {
    std::string typed;
    std::string encoded;
  } rated[] = {
      {"東京", PercentEncoded("東京")},
      {*Encoded("東京", TextEncoding::kCp932), PercentEncoded("東京")},
      {*Encoded("東京", TextEncoding::kEucJp), PercentEncoded("東京")},
      {"한국", PercentEncoded("한국")},
      {"𠮷", PercentEncoded("𠮷")},
      {"café", "%63%61%66%e8%be%bf"},
  };
  for (const auto& r : rated) {
    SCOPED_TRACE(r.typed);
    EXPECT_EQ(EncodeSearchWord(r.typed, std::nullopt), r.encoded);
  }
  // A word that is not valid in the system's encoding is rated too.
  EXPECT_EQ(EncodeSearchWord(*Encoded("東京", TextEncoding::kCp932), TextEncoding::kUtf8),
            PercentEncoded("東京"));
}

TEST(SearchWordTest, ShortWordSweep) {
  // Two-kanji words drawn from each level of JIS X 0208 (rows 16-47 are
  // the first level, 48-84 the second), each typed in UTF-8, CP932 and
  // EUC-JP, read with and without the system saying which it is.
  std::mt19937 random(20261222);
  const auto kanji = [&](bool second_level) {
    for (;;) {
      const unsigned row = second_level ? 48 + random() % 37 : 16 + random() % 32;
      const char euc[3] = {static_cast<char>(0xA0 + row), static_cast<char>(0xA1 + random() % 94), 0};
      const std::string utf8 = ConvertToUtf8(TextEncoding::kEucJp, euc);
      if (utf8.find("\xEF\xBF\xBD") == std::string::npos) return utf8;
    }
  };
  const TextEncoding encodings[] = {TextEncoding::kUtf8, TextEncoding::kCp932, TextEncoding::kEucJp};
  const char* const encoding_names[] = {"UTF-8", "CP932", "EUC-JP"};
  constexpr int kWords = 2000;
  for (int levels = 0; levels < 4; ++levels) {
    int rated_wrong[3] = {};
    int told_wrong[3] = {};
    for (int n = 0; n < kWords; ++n) {
      const std::string word = kanji(levels & 2) + kanji(levels & 1);
      for (int e = 0; e < 3; ++e) {
        const std::string typed = *Encoded(word, encodings[e]);
        rated_wrong[e] += EncodeSearchWord(typed, std::nullopt) != PercentEncoded(word);
        told_wrong[e] += EncodeSearchWord(typed, encodings[e]) != PercentEncoded(word);
      }
    }
    for (int e = 0; e < 3; ++e) {
      if (ShowFigures()) {
        std::printf("levels %d+%d, %-6s: rated %5.2f %% wrong, told the system's encoding %5.2f %%\n",
                    1 + (levels >> 1), 1 + (levels & 1), encoding_names[e],
                    100.0 * rated_wrong[e] / kWords, 100.0 * told_wrong[e] / kWords);
      }
      EXPECT_EQ(told_wrong[e], 0);
      // The rating's known weak spot is a pair of second-level kanji in
      // EUC-JP, which reads as well in CP932 (about 8 %); nothing else comes
      // near that.
      EXPECT_LE(rated_wrong[e], kWords / 10);
    }
  }
  // Latin-script words, typed in UTF-8.
  const char* const latin[] = {"café",    "München", "Straße", "naïve",  "Zürich",
                               "façade", "São",     "Ångström", "crème", "Málaga"};
  int rated_wrong = 0;
  for (const char* word : latin) {
    rated_wrong += EncodeSearchWord(word, std::nullopt) != PercentEncoded(word);
    EXPECT_EQ(EncodeSearchWord(word, TextEncoding::kUtf8), PercentEncoded(word)) << word;
  }
  if (ShowFigures()) {
    std::printf("Latin words, UTF-8: rated %d of %zu wrong, told the system's encoding 0\n",
                rated_wrong, std::size(latin));
  }
}

}  // namespace
}  // namespace toshokan

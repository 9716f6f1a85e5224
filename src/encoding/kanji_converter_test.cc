/*
 * Checks the converter from outside: one sample text in several encodings must give the same
 * Shift_JIS, UTF-8 output must lose its BOM but keep its characters, and the option must persist
 * between calls. The last test covers the CP932 entry point, which skips recognition. Expected
 * values are mostly spelled as hex bytes, so that look-alike characters can't be confused.
 */
#include "encoding/kanji_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::kSampleCp932;
using test_text::ToShiftJis;
using test_text::ToUtf8;

TEST(KanjiConverterTest, SameTextInEveryEncodingGivesTheSameShiftJis) {
  // Holds both U+301C (E3 80 9C) and U+FF5E (EF BD 9E). They share one CP932 code, just as the
  // EUC-JP row writes A1 C1 for both, so the Shift_JIS results can agree.
  const std::string utf8 = Hex(
      "e58d83 e89189 e79c8c e381ae e59bb3 e69bb8 e9a4a8 20 e291a0 e388b1 e9ab99 20"
      "e3809c e28096 e28892 c2a2 c2a3 c2ac e28094 20 efbd9e 20 efbca1 efbca2 efbca3 20"
      "efbdb6 efbe85 0a");
  const struct {
    const char* name;
    std::string in;
  } cases[] = {
      {"UTF-8", utf8},
      {"UTF-8 with BOM", Hex("efbbbf") + utf8},
      {"CP932", kSampleCp932},
      // NEC row 13 and the NEC-selected 髙 as Windows' EUC-JP writes them.
      {"EUC-JP", Hex("c0e9 cdd5 b8a9 a4ce bfde bdf1 b4db 20 ada1 adea fce2 20"
                     "a1c1 a1c2 a1dd a1f1 a1f2 a2cc a1bd 20 a1c1 20 a3c1 a3c2 a3c3 20"
                     "8eb6 8ec5 0a")},
      {"ISO-2022-JP",
       Hex("1b2442 4069 4d55 3829 244e 3f5e 3d71 345b 1b2842 20"
           "1b2442 2d21 2d6a 7c62 1b2842 20"
           "1b2442 2141 2142 215d 2171 2172 224c 213d 1b2842 20"
           "1b2442 2141 1b2842 20 1b2442 2341 2342 2343 1b2842 20"
           "1b2849 3645 1b2842 0a")},
      {"UTF-16LE", Hex("fffe 4353 4984 0c77 6e30 f356 f866 2899 2000 6024 3132 d99a 2000"
                       "1c30 1620 1222 a200 a300 ac00 1420 2000 5eff 2000 21ff 22ff 23ff"
                       "2000 76ff 85ff 0a00")},
      {"UTF-16BE", Hex("feff 5343 8449 770c 306e 56f3 66f8 9928 0020 2460 3231 9ad9 0020"
                       "301c 2016 2212 00a2 00a3 00ac 2014 0020 ff5e 0020 ff21 ff22 ff23"
                       "0020 ff76 ff85 000a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToShiftJis(c.in), kSampleCp932);
  }
}

// Going through CP932 is not a round trip: the E3 80 9C of the previous test's UTF-8 comes back
// here as EF BD 9E.
TEST(KanjiConverterTest, Utf8OutputHasNoBomAndKeepsTheCharacters) {
  // From CP932 and EUC-JP the JIS-style characters arrive in their
  // code page 932 forms (～ ∥ － ￠ ￡ ￢ ―).
  const std::string from_cp932 = Hex(
      "e58d83 e89189 e79c8c e381ae e59bb3 e69bb8 e9a4a8 20 e291a0 e388b1 e9ab99 20"
      "efbd9e e288a5 efbc8d efbfa0 efbfa1 efbfa2 e28095 20 efbd9e 20 efbca1 efbca2 efbca3 20"
      "efbdb6 efbe85 0a");
  // Ends in CR LF to show that UTF-8 output leaves line ends alone.
  const std::string utf8 = "東京の図書館①髙\r\n";
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"CP932", kSampleCp932, from_cp932},
      {"EUC-JP", Hex("c0e9 cdd5 b8a9 a4ce bfde bdf1 b4db 20 ada1 adea fce2 20"
                     "a1c1 a1c2 a1dd a1f1 a1f2 a2cc a1bd 20 a1c1 20 a3c1 a3c2 a3c3 20"
                     "8eb6 8ec5 0a"),
       from_cp932},
      {"UTF-8", utf8, utf8},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, utf8},
      {"UTF-16LE", Hex("fffe 7167 ac4e 6e30 f356 f866 2899 6024 d99a 0d00 0a00"), utf8},
      {"default word", Hex("90e7 9774"), Hex("e58d83 e89189")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.in), c.out);
  }
}

TEST(KanjiConverterTest, AcceptsOnlyTheTwoOptionTexts) {
  // One converter serves the whole test, so the order of the calls matters: the refused options
  // must leave "-s -d" in force.
  KanjiConverter converter;
  EXPECT_TRUE(converter.SetNkfOption("-s -d"));
  EXPECT_FALSE(converter.SetNkfOption("-j"));
  // A prefix of an accepted text is refused too.
  EXPECT_FALSE(converter.SetNkfOption("-w8"));
  EXPECT_EQ(converter.NkfConvert("千葉\r\n"), Hex("90e7 9774 0a"));  // still "-s -d"
  EXPECT_TRUE(converter.SetNkfOption("-w80"));
  EXPECT_EQ(converter.NkfConvert(Hex("90e7 9774 0d0a")), "千葉\r\n");
}

// In C0 E9 CD D5, C0 and D5 are single-byte katakana and E9 CD is one kanji, so four bytes give
// three characters.
TEST(KanjiConverterTest, Cp932ToUtf8TakesTheBytesAsCp932) {
  // These bytes alone would be recognised as EUC-JP.
  EXPECT_EQ(Cp932ToUtf8(Hex("c0e9 cdd5")), "\xEF\xBE\x80\xE9\xAF\xB1\xEF\xBE\x95");
  // Fourteen bytes are seven two-byte characters; an odd length would cut one in half.
  EXPECT_EQ(Cp932ToUtf8(kSampleCp932.substr(0, 14)), "千葉県の図書館");
  // Each of the three invalid bytes gets its own U+FFFD, and none of them swallows the byte after
  // it.
  EXPECT_EQ(Cp932ToUtf8(Hex("80 a0 fd 41")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "A");
}

}  // namespace
}  // namespace toshokan

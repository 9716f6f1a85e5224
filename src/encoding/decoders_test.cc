/*
 * Feeds tables of awkward byte strings to ToShiftJis and ToUtf8 and compares the whole output, so
 * a lost, doubled or shortened part shows as a mismatch. No row states its encoding, so each
 * result also depends on the bytes being recognised as intended.
 */
#include "encoding/decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::ToShiftJis;
using test_text::ToUtf8;

// U+FFFD has no CP932 form, so one bad sequence shows as "&#xFFFD;" in Shift_JIS and as EF BF BD
// in UTF-8. The surrogate pair D83D DCDA gives 0x10000 + 0x3D * 0x400 + 0xDA = 0x1F4DA, one
// reference and not two.
TEST(DecodersTest, NothingIsDroppedOrCutShort) {
  const struct {
    const char* name;
    // Held as std::string because a row has a NUL inside: its explicit length 7 keeps the "b"
    // after it.
    std::string in;
    std::string shift_jis;
    std::string utf8;
  } cases[] = {
      {"empty", "", "", ""},
      {"BOM only", "\xEF\xBB\xBF", "", ""},
      {"ASCII with NUL", std::string("C:\\~a\0b", 7), std::string("C:\\~a\0b", 7),
       std::string("C:\\~a\0b", 7)},
      {"emoji", "本📚", "\x96\x7B&#x1F4DA;", "本📚"},
      {"no CP932 form", "東京é", Hex("938c 8b9e") + "&#x00E9;", "東京é"},
      {"invalid UTF-8 byte", "東京\xFF" "A", Hex("938c 8b9e") + "&#xFFFD;A",
       "東京\xEF\xBF\xBD" "A"},
      {"truncated UTF-8", "千葉\xE5\x8D", Hex("90e7 9774") + "&#xFFFD;",
       "千葉\xEF\xBF\xBD"},
      // An unassigned pair with a valid trail byte is one character: the
      // 0x40 is not an "@".
      {"unassigned CP932 pair", Hex("90e7 9774 8540 41"), Hex("90e7 9774") + "&#xFFFD;A",
       "千葉\xEF\xBF\xBD" "A"},
      {"lone CP932 lead byte", Hex("90e7 9774 90"), Hex("90e7 9774") + "&#xFFFD;",
       "千葉\xEF\xBF\xBD"},
      {"lone UTF-16 surrogate", Hex("fffe 3dd8 4100"), "&#xFFFD;A", "\xEF\xBF\xBD" "A"},
      {"UTF-16 surrogate pair", Hex("fffe 3dd8 dadc"), "&#x1F4DA;", "📚"},
      {"odd UTF-16 length", Hex("fffe 4100 42"), "A&#xFFFD;", "A\xEF\xBF\xBD"},
      {"BOM inside the text", "東\xEF\xBB\xBF京", Hex("938c") + "&#xFEFF;" + Hex("8b9e"),
       "東\xEF\xBB\xBF京"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
    EXPECT_EQ(ToUtf8(c.in), c.utf8);
  }
}

// The pair 40 69 becomes 90 E7. A line end leaves kanji mode on, so 4D 55 after the 0A is still
// one pair, 97 74.
TEST(DecodersTest, IsoTwoThousandTwentyTwoJpDetails) {
  const struct {
    const char* name;
    std::string in;
    std::string shift_jis;
  } cases[] = {
      // JIS X 0201 Roman is taken as ASCII, as code page 932 takes its own
      // single bytes.
      {"JIS Roman", Hex("1b2442 4069 1b284a 5c7e"), Hex("90e7 5c7e")},
      {"half-width katakana", Hex("1b2849 3645 1b2842 41"), Hex("b6c5 41")},
      {"line end inside kanji", Hex("1b2442 4069 0a 4d55 1b2842"), Hex("90e7 0a 9774")},
      {"JIS C 6226 designation", Hex("1b2440 4069 4d55 1b2842"), Hex("90e7 9774")},
      {"only the ASCII escape", Hex("61 1b2842 62"), "ab"},
      {"cut pair", Hex("1b2442 4069 4d"), Hex("90e7") + "&#xFFFD;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
  }
}

}  // namespace
}  // namespace toshokan

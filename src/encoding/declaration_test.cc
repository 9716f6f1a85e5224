#include "encoding/declaration.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::ToShiftJis;
using test_text::Utf16;

TEST(DeclarationTest, DeclaredEncodingWinsWhenTheTextIsValidInIt) {
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string sjis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
  const struct {
    const char* name;
    std::string in;
    std::string shift_jis;
  } cases[] = {
      // Valid UTF-8 and valid EUC-JP; the rating alone takes EUC-JP (蔵贈測).
      {"UTF-8 ¢£¬ undeclared", Hex("c2a2 c2a3 c2ac"), Hex("91a0 91a1 91aa")},
      {"UTF-8 ¢£¬ declared", utf8 + Hex("c2a2 c2a3 c2ac"), utf8 + Hex("8191 8192 81ca")},
      // The NEC-selected 髙 is valid UTF-8 lead and trail too; rated, it
      // is read as a UTF-8 fragment.
      {"Shift_JIS 髙 undeclared", Hex("eee0"), Hex("e7de")},
      {"Shift_JIS 髙 declared", sjis + Hex("eee0"), sjis + Hex("fbfc")},
      {"windows-31j", "<?xml version='1.0' encoding='windows-31j'?>" + Hex("eee0"),
       "<?xml version='1.0' encoding='windows-31j'?>" + Hex("fbfc")},
      {"CP932, more pseudo-attributes",
       "<?xml version=\"1.0\" encoding = \"CP932\" standalone=\"yes\" ?>" + Hex("eee0"),
       "<?xml version=\"1.0\" encoding = \"CP932\" standalone=\"yes\" ?>" + Hex("fbfc")},
      {"MS_Kanji in small letters", "<?xml version=\"1.0\" encoding=\"ms_kanji\"?>" + Hex("eee0"),
       "<?xml version=\"1.0\" encoding=\"ms_kanji\"?>" + Hex("fbfc")},
      // Valid CP932 and EUC-JP, rated alike: the tie goes to CP932 (險)
      // unless EUC-JP is declared (荐).
      {"EUC-JP undeclared", Hex("e8a8"), Hex("e8a8")},
      {"EUC-JP declared", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" + Hex("e8a8"),
       "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" + Hex("e4a6")},
      {"ISO-2022-JP declared",
       "<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?>" + Hex("1b2442 4069 4d55 1b2842"),
       "<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?>" + Hex("90e7 9774")},
      // A declaration that lies: the text is invalid in it, so the rating
      // decides.
      {"says UTF-8, holds Shift_JIS", utf8 + Hex("90e7 9774"), utf8 + Hex("90e7 9774")},
      {"says ISO-2022-JP, holds UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>千葉",
       "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>" + Hex("90e7 9774")},
      // 7-bit text with escapes is ISO-2022-JP whatever ASCII-compatible
      // encoding is declared: each of them would leave the escapes in it.
      {"says UTF-8, holds 7-bit ISO-2022-JP", utf8 + Hex("1b2442 4069 4d55 1b2842"),
       utf8 + Hex("90e7 9774")},
      {"says Shift_JIS, holds 7-bit ISO-2022-JP", sjis + Hex("1b2442 4069 4d55 1b2842 0d0a"),
       sjis + Hex("90e7 9774 0a")},
      {"says EUC-JP, holds 7-bit ISO-2022-JP",
       "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" + Hex("1b2442 4069 1b2842"),
       "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" + Hex("90e7")},
      // With a byte above 0x7F beside them, the escapes are the declared
      // encoding's text.
      {"says UTF-8, escapes beside UTF-8", utf8 + Hex("1b2442 4069 1b2842") + "千葉",
       utf8 + Hex("1b2442 4069 1b2842 90e7 9774")},
      // Not a declaration of ours: rated.
      {"unknown name", "<?xml version=\"1.0\" encoding=\"x-sjis\"?>" + Hex("eee0"),
       "<?xml version=\"1.0\" encoding=\"x-sjis\"?>" + Hex("e7de")},
      {"not at the start", " " + sjis + Hex("eee0"), " " + sjis + Hex("e7de")},
      {"never closed", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"" + Hex("eee0"),
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"" + Hex("e7de")},
      {"UTF-16 named in an ASCII declaration", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + Hex("eee0"),
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + Hex("e7de")},
      // A byte-order mark comes first.
      {"BOM over the declaration", Hex("efbbbf") + sjis + "髙", sjis + Hex("fbfc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
  }
}

TEST(DeclarationTest, DeclarationWrittenInUtf16) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>";
  // 千葉 after the declaration, without a byte-order mark.
  EXPECT_EQ(ToShiftJis(Utf16(declaration, false) + Hex("4353 4984")),
            declaration + Hex("90e7 9774"));
  EXPECT_EQ(ToShiftJis(Utf16(declaration, true) + Hex("5343 8449")),
            declaration + Hex("90e7 9774"));
  EXPECT_EQ(RecogniseEncoding(Utf16(declaration, true)), TextEncoding::kUtf16Be);
  // A UTF-16 declaration that names another encoding is no declaration.
  EXPECT_NE(RecogniseEncoding(Utf16("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", false)),
            TextEncoding::kCp932);
}

}  // namespace
}  // namespace toshokan

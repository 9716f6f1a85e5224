#include "encoding/kanji_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/code_page.h"

namespace toshokan {
namespace {

/// Bytes from hex pairs; spaces are for the reader.
std::string Hex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  return bytes;
}

std::string Convert(std::string_view option, std::string_view in) {
  KanjiConverter converter;
  EXPECT_TRUE(converter.SetNkfOption(option));
  return converter.NkfConvert(in);
}

std::string ToShiftJis(std::string_view in) { return Convert("-s -d", in); }
std::string ToUtf8(std::string_view in) { return Convert("-w80", in); }

// "千葉県の図書館 ①㈱髙 〜‖−¢£¬— ～ ＡＢＣ ｶﾅ\n": kanji, kana, the NEC and IBM
// extensions, the JIS-style code points, full-width and half-width forms.
const std::string kSampleCp932 = Hex(
    "90e7 9774 8ca7 82cc 907d 8f91 8ad9 20 8740 878a fbfc 20"
    "8160 8161 817c 8191 8192 81ca 815c 20 8160 20 8260 8261 8262 20 b6 c5 0a");

TEST(KanjiConverterTest, SameTextInEveryEncodingGivesTheSameShiftJis) {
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

TEST(KanjiConverterTest, Utf8OutputHasNoBomAndKeepsTheCharacters) {
  // From CP932 and EUC-JP the JIS-style characters arrive in their
  // code page 932 forms (～ ∥ － ￠ ￡ ￢ ―).
  const std::string from_cp932 = Hex(
      "e58d83 e89189 e79c8c e381ae e59bb3 e69bb8 e9a4a8 20 e291a0 e388b1 e9ab99 20"
      "efbd9e e288a5 efbc8d efbfa0 efbfa1 efbfa2 e28095 20 efbd9e 20 efbca1 efbca2 efbca3 20"
      "efbdb6 efbe85 0a");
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

TEST(KanjiConverterTest, ShiftJisOutputMakesOnlyCrLfPairsLf) {
  const struct {
    std::string in;
    std::string shift_jis;
  } cases[] = {
      {"a\r\nb\rc\nd\r\r\n\r\n", "a\nb\rc\nd\r\n\n"},
      {"\r", "\r"},
      {"\r\n", "\n"},
      {Hex("90e7 0d0a 9774 0d"), Hex("90e7 0a 9774 0d")},
      {"千葉\r\n", Hex("90e7 9774 0a")},
      {Hex("fffe 0d00 0a00 4100 0d00"), "\nA\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
  }
  // UTF-8 output leaves line ends alone.
  EXPECT_EQ(ToUtf8("a\r\nb\rc\n千葉\r\n"), "a\r\nb\rc\n千葉\r\n");
}

TEST(KanjiConverterTest, NothingIsDroppedOrCutShort) {
  const struct {
    const char* name;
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

TEST(KanjiConverterTest, KeepsNecAndIbmExtensionsInWindowsForms) {
  const struct {
    const char* name;
    std::string in;
    std::string shift_jis;
  } cases[] = {
      {"NEC row 13 and IBM kanji", "①㈱髙", Hex("8740 878a fbfc")},
      {"CP932 round trip", Hex("8740 878a fbfc"), Hex("8740 878a fbfc")},
      // Of two codes for one character the lower wins, but never a
      // NEC-selected IBM code (lead 0xED, 0xEE).
      {"duplicates", "∵Ⅰⅰ≒￢纊", Hex("81e6 8754 fa40 81e0 81ca fa5c")},
      {"NEC-selected input", Hex("90e7 9774 eeef eef9 ed40"), Hex("90e7 9774 fa40 81ca fa5c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
  }
}

TEST(KanjiConverterTest, RecognisesShortWordsInEachEncoding) {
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
      unsigned j1 = 2 * (s1 - (s1 >= 0xE0 ? 0xB0 : 0x70));
      unsigned j2 = s2 - 0x7E;
      if (s2 < 0x9F) {
        --j1;
        j2 = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
      }
      euc += static_cast<char>(j1 | 0x80);
      euc += static_cast<char>(j2 | 0x80);
    }
  }
  return euc;
}

TEST(KanjiConverterTest, RecognisesTwoCharacterWords) {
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

TEST(KanjiConverterTest, IsoTwoThousandTwentyTwoJpDetails) {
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

TEST(KanjiConverterTest, LongTextIsJudgedByAllOfIt) {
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
  broken.insert(broken.size() - 100, 1, '\xFF');
  const std::string converted = ToShiftJis(broken);
  EXPECT_EQ(converted.size(), cp932.size() + 8);
  EXPECT_NE(converted.find("&#xFFFD;"), std::string::npos);
}

TEST(KanjiConverterTest, AcceptsOnlyTheTwoOptionTexts) {
  KanjiConverter converter;
  EXPECT_TRUE(converter.SetNkfOption("-s -d"));
  EXPECT_FALSE(converter.SetNkfOption("-j"));
  EXPECT_FALSE(converter.SetNkfOption("-w8"));
  EXPECT_EQ(converter.NkfConvert("千葉\r\n"), Hex("90e7 9774 0a"));  // still "-s -d"
  EXPECT_TRUE(converter.SetNkfOption("-w80"));
  EXPECT_EQ(converter.NkfConvert(Hex("90e7 9774 0d0a")), "千葉\r\n");
}

TEST(KanjiConverterTest, Cp932ToUtf8TakesTheBytesAsCp932) {
  // These bytes alone would be recognised as EUC-JP.
  EXPECT_EQ(Cp932ToUtf8(Hex("c0e9 cdd5")), "\xEF\xBE\x80\xE9\xAF\xB1\xEF\xBE\x95");
  EXPECT_EQ(Cp932ToUtf8(kSampleCp932.substr(0, 14)), "千葉県の図書館");
  EXPECT_EQ(Cp932ToUtf8(Hex("80 a0 fd 41")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "A");
}

TEST(KanjiConverterTest, PiecesOfABigTextJoinToTheWholeConversion) {
  // Megabytes of short lines, so that piece seams fall between a CR and its
  // LF somewhere: every CR LF still becomes one LF, and a lone CR stays.
  std::string utf8;
  std::string cp932;
  for (int k = 0; utf8.size() < (3u << 20); k = (k + 7) % 301) {
    utf8 += "日本\r\n" + std::string(k, 'x') + "\r" + "y\r\n";
    cp932 += "\x93\xfa\x96\x7b\n" + std::string(k, 'x') + "\r" + "y\n";
  }
  KanjiConverter converter;
  converter.SetNkfOption("-s -d");
  std::string joined;
  std::size_t pieces = 0;
  converter.NkfConvert(utf8, [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
  });
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(joined == cp932);
  EXPECT_TRUE(converter.NkfConvert(utf8) == cp932);
}

TEST(KanjiConverterTest, DeclaredEncodingWinsWhenTheTextIsValidInIt) {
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

/// `ascii` in UTF-16, each character a unit.
std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string units;
  for (const char c : ascii) {
    units += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return units;
}

TEST(KanjiConverterTest, DeclarationWrittenInUtf16) {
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

TEST(KanjiConverterTest, Cp932TableIsTheSameOnEveryPlatform) {
  // FNV-1a over every entry, low byte first: the figure glibc's iconv and
  // Windows' code page 932 (Wine's) both give.
  const std::vector<char16_t> table = LoadCp932DoubleByteTable();
  std::uint64_t hash = 1469598103934665603ULL;
  int entries = 0;
  for (const char16_t unit : table) {
    entries += unit != 0;
    for (const int shift : {0, 8}) {
      hash ^= (unit >> shift) & 0xFF;
      hash *= 1099511628211ULL;
    }
  }
  EXPECT_EQ(table.size(), 0x10000u);
  EXPECT_EQ(entries, 9604);
  EXPECT_EQ(hash, 0x27c96dfdba615802ULL);
}

// Streaming: every way of cutting a text into pieces must give what the
// whole text gives.

struct Converted {
  std::string text;
  std::optional<std::uint64_t> nul;
  bool settled = true;  // the early reading held
};

std::vector<std::string_view> Cut(std::string_view text, const std::vector<std::size_t>& cuts) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (const std::size_t at : cuts) {
    const std::size_t to = std::min(std::max(at, from), text.size());
    pieces.push_back(text.substr(from, to - from));
    from = to;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

Converted ConvertPieces(const std::vector<std::string_view>& pieces, KanjiOutput to,
                        const RecognitionWindows& windows) {
  Converted result;
  AnswerConverter converter(to, [&](std::string_view p) { result.text.append(p); }, windows);
  for (const std::string_view piece : pieces) {
    converter.Feed(piece);
    // Once told, the place of a NUL must not change.
    if (const auto nul = converter.first_nul_offset()) {
      if (result.nul) {
        EXPECT_EQ(*result.nul, *nul);
      }
      result.nul = nul;
    }
  }
  result.settled = converter.Finish();
  if (const auto nul = converter.first_nul_offset()) result.nul = nul;
  if (!result.settled) {
    result.text.clear();
    const ReplayedConversion again = ConvertReplayable(
        [&](const KanjiConverter::PieceSink& sink) {
          for (const std::string_view piece : pieces) sink(piece);
        },
        to, [&](std::string_view p) { result.text.append(p); }, windows);
    if (result.nul) {
      EXPECT_EQ(result.nul, again.first_nul_offset);
    }
    result.nul = again.first_nul_offset;
  }
  return result;
}

/// Where U+0000 is in `text` read as `encoding`, found the plain way.
std::optional<std::uint64_t> NulIn(TextEncoding encoding, std::string_view text) {
  const bool utf16 = encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
  for (std::size_t i = 0; i < text.size(); i += utf16 ? 2 : 1) {
    if (text[i] == '\0' && (!utf16 || (i + 1 < text.size() && text[i + 1] == '\0'))) return i;
  }
  return std::nullopt;
}

Converted ConvertWhole(std::string_view text, KanjiOutput to, const RecognitionWindows& windows) {
  Converted result;
  const TextEncoding encoding = RecogniseEncoding(text, windows);
  StreamConverter converter(encoding, to, [&](std::string_view p) { result.text.append(p); });
  converter.Feed(text);
  converter.Finish();
  result.nul = NulIn(encoding, text);
  EXPECT_EQ(converter.first_nul_offset(), result.nul);
  return result;
}

void ExpectPiecesMatchTheWhole(std::string_view text, const RecognitionWindows& windows,
                               const std::vector<std::vector<std::size_t>>& cut_sets) {
  for (const KanjiOutput to : {KanjiOutput::kShiftJisLf, KanjiOutput::kUtf8}) {
    const Converted whole = ConvertWhole(text, to, windows);
    const TextEncoding encoding = RecogniseEncoding(text, windows);
    for (const std::vector<std::size_t>& cuts : cut_sets) {
      const std::vector<std::string_view> pieces = Cut(text, cuts);
      const Converted streamed = ConvertPieces(pieces, to, windows);
      ASSERT_TRUE(streamed.text == whole.text)
          << "cuts " << ::testing::PrintToString(cuts) << " settled " << streamed.settled;
      ASSERT_EQ(streamed.nul, whole.nul) << ::testing::PrintToString(cuts);

      EncodingRecogniser recogniser(windows);
      for (const std::string_view piece : pieces) recogniser.Feed(piece);
      ASSERT_EQ(recogniser.Finish(), encoding) << ::testing::PrintToString(cuts);

      std::string fixed;
      StreamConverter converter(encoding, to, [&](std::string_view p) { fixed.append(p); });
      for (const std::string_view piece : pieces) converter.Feed(piece);
      converter.Finish();
      ASSERT_TRUE(fixed == whole.text) << ::testing::PrintToString(cuts);
    }
  }
}

/// Every cut into two pieces, one-byte pieces, and a few random cuttings.
std::vector<std::vector<std::size_t>> CutSets(std::size_t size, unsigned seed) {
  std::vector<std::vector<std::size_t>> sets = {{}};
  for (std::size_t at = 0; at <= size; ++at) sets.push_back({at});
  std::vector<std::size_t> every;
  for (std::size_t at = 1; at < size; ++at) every.push_back(at);
  sets.push_back(every);
  std::mt19937 random(seed);
  for (int n = 0; n < 20; ++n) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < size; at += 1 + random() % 7) cuts.push_back(at);
    sets.push_back(cuts);
  }
  return sets;
}

TEST(KanjiConverterTest, TextInPiecesConvertsAsTheWhole) {
  // Small windows, so that short texts reach every path of the early choice.
  RecognitionWindows small;
  small.prologue = 48;
  small.rated = 6;
  small.early = 10;
  const std::string decl_sjis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ASCII with CR LF", "<a>\r\nb\rc\r\n\r\r\n</a>\r"},
      {"UTF-8 with BOM", Hex("efbbbf") + "<a>千葉\r\n①髙</a>"},
      {"UTF-16LE with BOM and a CR LF", Hex("fffe 4353 4984 0d00 0a00 3dd8 dadc 4100")},
      {"UTF-16BE odd length", Hex("feff 5343 8449 00")},
      {"CP932 word", kSampleCp932},
      {"EUC-JP 0x8F", Hex("c0e9 8fb0a1 cdd5 0a")},
      {"ISO-2022-JP", Hex("61 1b2442 4069 4d55 1b2849 3645 1b2842 0d0a 1b24")},
      // The choice made early proves wrong further on: half-width kana
      // pairs that are Latin letters in UTF-8, then a CP932 kanji.
      {"late CP932", "<a>" + std::string("caf\xC3\xA9 x\xC3\xA9 ") + "\x90\xE7\x97\x74</a>"},
      {"late UTF-8 after a rated stretch", Hex("e8a8 e8a8 e8a8 e8a8") + "千葉"},
      {"escapes, then a high byte", Hex("1b2442 4069 1b2842") + "千葉"},
      {"an escape right before the first high byte", "<?\x1B(B\xE6xml"},
      {"declared and valid", decl_sjis + Hex("eee0 0d0a 90e7")},
      {"declared, invalid near the end", decl_sjis + Hex("eee0 90e7 9774 ff")},
      {"declared UTF-16 without BOM", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>A", false)},
      {"declared UTF-16, a lone surrogate", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", false) +
                                                Hex("3dd8 4100")},
      {"NUL in UTF-8", std::string("<a>\0\xE5\x8D\x83</a>", 11)},
      {"NUL in UTF-16", Hex("fffe 4100 0000 4200")},
      {"zero bytes, no NUL, in UTF-16", Hex("fffe 4100 4200 0043")},
      {"NUL in declared UTF-16", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", true) + Hex("0000 0041")},
      {"invalid everywhere", Hex("80 ff 80 fe a0 fd")},
      {"CR at every seam", "\r\n\r\n\r\r\n千\r\n"},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPiecesMatchTheWhole(c.text, small, CutSets(c.text.size(), seed++));
    ExpectPiecesMatchTheWhole(c.text, RecognitionWindows{}, {{}, {c.text.size() / 2}});
    // With the program's windows, the whole-text path agrees too.
    EXPECT_TRUE(ConvertWhole(c.text, KanjiOutput::kShiftJisLf, RecognitionWindows{}).text ==
                ToShiftJis(c.text));
    EXPECT_TRUE(ConvertWhole(c.text, KanjiOutput::kUtf8, RecognitionWindows{}).text ==
                ToUtf8(c.text));
  }
}

TEST(KanjiConverterTest, EarlyChoiceIsRevisedOnlyWhenTheTextProvesItWrong) {
  // 70 KB of "2×a" in UTF-8, which reads as CP932 too (a half-width kana
  // and a kanji) but is rated UTF-8; then CP932 kanji, invalid in UTF-8.
  std::string text = "<a>";
  while (text.size() < 70000) text += "2\xC3\x97" "a ";
  const std::string clean = text + "</a>";
  const std::string turned = text + "\x90\xE7\x97\x74</a>";
  Converted converted = ConvertPieces({clean}, KanjiOutput::kShiftJisLf, {});
  EXPECT_TRUE(converted.settled);
  EXPECT_NE(converted.text.find("2\x81\x7E" "a"), std::string::npos);
  converted = ConvertPieces(Cut(turned, {100, 70000}), KanjiOutput::kShiftJisLf, {});
  EXPECT_FALSE(converted.settled);
  // As a whole the text reads as CP932: the same bytes.
  EXPECT_TRUE(converted.text == turned);
  EXPECT_TRUE(converted.text == ToShiftJis(turned));
}

TEST(KanjiConverterTest, PiecesOfStreamedOutputAreLarge) {
  std::string text;
  while (text.size() < (3u << 20)) text += "<name>千葉県立図書館</name>\r\n";
  std::vector<std::size_t> sizes;
  AnswerConverter converter(KanjiOutput::kShiftJisLf,
                            [&](std::string_view piece) { sizes.push_back(piece.size()); });
  for (std::size_t at = 0; at < text.size(); at += 6000) {
    converter.Feed(std::string_view(text).substr(at, 6000));
  }
  EXPECT_TRUE(converter.Finish());
  ASSERT_GT(sizes.size(), 2u);
  // 256 KiB of output, less the CRs of its CR LF pairs.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_GE(sizes[i], 240u * 1024);
}

}  // namespace
}  // namespace toshokan

/*
 * Runs ParseCommandLine on small argument arrays and compares the query fields and warnings that
 * come out. PrefOf varies the encoding a search word is read in, while Parse fixes it at UTF-8 and
 * returns query and warnings together. Both put a program name first, because the parser is given
 * a whole argv. A pref is expected as UTF-8 with each byte percent-encoded, ASCII letters too, so
 * a becomes %61.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

std::string PrefOf(const std::string& argument,
                   std::optional<TextEncoding> encoding) {
  std::string out;
  Console console(ConsoleEncoding::kShiftJis,
                  [&](std::string_view s) { out += s; }, Cp932ToUtf8);
  QuerySettings query;
  const char* argv[] = {"toshokan", argument.c_str()};
  ParseCommandLine(2, argv, query, console, encoding);
  return query.pref;
}

// The word is read in the encoding the system names when it is valid in it;
// otherwise (no name, or bytes the name cannot hold) it is recognised.
TEST(CommandLineTest, SearchWordIsReadInTheSystemsEncoding) {
  const std::string cafe_utf8 = "%63%61%66%c3%a9";
  const std::string tokyo_utf8 = "%e6%9d%b1%e4%ba%ac";
  // The bytes C3 A9 are é in UTF-8 but also two half-width katakana in CP932, so the named
  // encoding has to decide. 0x93 cannot start a UTF-8 character, so the fifth row names UTF-8 and
  // still falls back to recognition.
  const struct {
    const char* word;
    std::optional<TextEncoding> encoding;
    std::string pref;
  } cases[] = {
      {"caf\xc3\xa9", TextEncoding::kUtf8, cafe_utf8},
      {"M\xc3\xbcnchen", TextEncoding::kUtf8, "%4d%c3%bc%6e%63%68%65%6e"},
      {"\xed\x95\x9c\xea\xb5\xad", TextEncoding::kUtf8,
       "%ed%95%9c%ea%b5%ad"},                                    // 한국
      {"\xf0\xa0\xae\xb7", TextEncoding::kUtf8, "%f0%a0%ae%b7"},  // 𠮷
      {"\x93\x8c\x8b\x9e", TextEncoding::kUtf8, tokyo_utf8},  // not UTF-8
      {"\xc5\xec\xb5\xfe", TextEncoding::kEucJp, tokyo_utf8},
      {"\x93\x8c\x8b\x9e", TextEncoding::kCp932, tokyo_utf8},
      {"\xe6\x9d\xb1\xe4\xba\xac", std::nullopt, tokyo_utf8},
      {"\x93\x8c\x8b\x9e", std::nullopt, tokyo_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(PrefOf(std::string("word") + c.word, c.encoding), c.pref);
  }
}

struct Parsed {
  QuerySettings query;
  std::vector<std::string> warnings;
};

Parsed Parse(std::vector<const char*> arguments) {
  Console console(ConsoleEncoding::kUtf8, [](std::string_view) {}, Cp932ToUtf8);
  arguments.insert(arguments.begin(), "toshokan");
  Parsed parsed;
  parsed.warnings = ParseCommandLine(static_cast<int>(arguments.size()),
                                     arguments.data(), parsed.query, console,
                                     TextEncoding::kUtf8);
  return parsed;
}

// One '=' right after the keyword is the KEY=VALUE habit, not the value.
TEST(CommandLineTest, OneEqualsSignAfterTheKeywordIsDropped) {
  Parsed parsed = Parse({"isbn=4334926940", "--geo=1,2", "systemid==A_B",
                         "word=a"});
  EXPECT_EQ(parsed.query.isbn, "4334926940");
  EXPECT_EQ(parsed.query.geocode, "1,2");
  // Of the two signs only the first goes, so a value that begins with '=' can still be given.
  EXPECT_EQ(parsed.query.systemid, "=A_B");
  EXPECT_EQ(parsed.query.pref, "%61");
  EXPECT_TRUE(parsed.warnings.empty());
  // Elsewhere an equals sign stays: only the one right after the keyword goes.
  EXPECT_EQ(Parse({"isbn4334926940="}).query.isbn, "4334926940=");
}

TEST(CommandLineTest, SpacesAroundCommasOfListsAreDropped) {
  Parsed parsed = Parse({"isbn4334926940 ,  4880861561, 4880862843 ",
                         "systemid=Tokyo_Setagaya , Chiba_Kisarazu",
                         "geo1, 2"});
  // The blank after the last number is not next to a comma and stays.
  EXPECT_EQ(parsed.query.isbn, "4334926940,4880861561,4880862843 ");
  EXPECT_EQ(parsed.query.systemid, "Tokyo_Setagaya,Chiba_Kisarazu");
  EXPECT_EQ(parsed.query.geocode, "1, 2");  // not a list of its kind
  // The limit is the field's: what is sent counts, not what was typed.
  std::string spaced = "isbn";
  // As typed, the list has 23 * 10 digits and 22 separators of three characters, 296 in all. Sent,
  // each separator is one comma, which gives 230 + 22 = 252 and fits the 255 characters of a check
  // request.
  for (int i = 0; i < 23; ++i) spaced += std::string(i ? " , " : "") + "4334926940";
  EXPECT_EQ(Parse({spaced.c_str()}).query.isbn.size(), 252u);
}

TEST(CommandLineTest, ArgumentsWithoutAKeywordAreNamedWithTheLikelyOne) {
  // The suggestion goes by form alone: 433492694X should end in 0, yet it is shaped like an
  // ISBN-10 and suggests isbn. An underscore at either end does not make a system id.
  const struct {
    const char* argument;
    const char* keyword;
  } cases[] = {
      {"4334926940", "isbn"},
      {"978-4-334-92694-2", "isbn"},
      {"433492694X", "isbn"},
      {"4334926940, 4880861561", "isbn"},
      {"433492694", "word"},  // not an ISBN's length
      {"139.6445,35.6375", "geo"},
      {"-1.5,+2", "geo"},
      {"1,2,3", "word"},
      {"Tokyo_Setagaya", "systemid"},
      {"Tokyo_Setagaya,Chiba_Kisarazu", "systemid"},
      {"Univ_Tokyo_Med", "systemid"},
      {"Tokyo_", "word"},
      {"_Tokyo", "word"},
      {"Tokyo", "word"},
      {"\xe6\x9d\xb1\xe4\xba\xac", "word"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(KeywordFor(c.argument), c.keyword);
  }
  // ESC ]2; up to BEL is the terminal sequence that sets a window title. In the warning the ESC
  // has become a space and the closing BEL is gone, so printing it leaves the title alone.
  Parsed parsed = Parse({"verbose", "isbn4334926940", "a\x1b]2;t\x07", ""});
  ASSERT_EQ(parsed.warnings.size(), 3u);
  EXPECT_EQ(parsed.warnings[0],
            "ignored \"verbose\": it has no keyword (did you mean wordverbose?)");
  EXPECT_EQ(parsed.warnings[1],
            "ignored \"a ]2;t\": it has no keyword (did you mean worda ]2;t?)");
  EXPECT_EQ(parsed.warnings[2], "ignored \"\": it has no keyword");
}

}  // namespace
}  // namespace toshokan

namespace toshokan {
namespace {

// A prefecture's name as people write it goes as the kanji; anything else
// as typed.
TEST(CommandLineTest, PrefectureNamesAreSentAsTheirKanji) {
  const std::string tokyo = "%e6%9d%b1%e4%ba%ac";
  const std::string hokkaido = "%e5%8c%97%e6%b5%b7%e9%81%93";
  const std::string osaka = "%e5%a4%a7%e9%98%aa";
  // The suffix is dropped from 東京都 and 大阪府, but 北海道 keeps its 道, and 北海 alone is no name. A romaji
  // suffix has to be the prefecture's own: tokyo-to is converted, tokyo-ken goes letter by letter.
  const struct {
    const char* argument;
    std::string pref;
  } cases[] = {
      {"word東京", tokyo},        {"word東京都", tokyo},
      {"wordとうきょう", tokyo},  {"wordトウキョウ", tokyo},
      {"wordtokyo", tokyo},       {"wordTOKYO", tokyo},
      {"wordToukyou", tokyo},     {"wordtōkyō", tokyo},
      {"wordtookyoo", tokyo},     {"wordtokyo-to", tokyo},
      {"wordhokkaido", hokkaido}, {"word北海道", hokkaido},
      {"wordhokkaidou", hokkaido}, {"wordoosaka", osaka},
      {"wordosaka-fu", osaka},    {"word大阪府", osaka},
      // Not a prefecture's name: as typed.
      {"word北海", "%e5%8c%97%e6%b5%b7"},
      {"wordtokyo-ken", "%74%6f%6b%79%6f%2d%6b%65%6e"},
      {"wordtokyot", "%74%6f%6b%79%6f%74"},
      {"word世田谷", "%e4%b8%96%e7%94%b0%e8%b0%b7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse({c.argument}).query.pref, c.pref) << c.argument;
  }
}

TEST(CommandLineTest, HyphensAndSpacesInsideAnIsbnAreDropped) {
  EXPECT_EQ(Parse({"isbn978-4-334-92694-6,4 334 92694 0"}).query.isbn,
            "9784334926946,4334926940");
  // What is no ISBN stays as typed.
  EXPECT_EQ(Parse({"isbn12-34,978--4334926946"}).query.isbn,
            "12-34,978--4334926946");
}

TEST(CommandLineTest, HomeValuesFillWhatTheCommandLineLeavesOut) {
  HomeValues home{"tokyo", "139.64,35.63", "Tokyo_Setagaya"};
  Console console(ConsoleEncoding::kUtf8, [](std::string_view) {}, Cp932ToUtf8);
  // Parse passes no home values, so this test needs a call of its own that does.
  auto parse = [&](std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "toshokan");
    QuerySettings query;
    ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(),
                     query, console, TextEncoding::kUtf8, home);
    return query;
  };
  // With nothing typed all three fields come from home, and tokyo is turned into kanji just like a
  // typed word.
  QuerySettings all = parse({});
  EXPECT_EQ(all.pref, "%e6%9d%b1%e4%ba%ac");
  EXPECT_EQ(all.geocode, "139.64,35.63");
  EXPECT_EQ(all.systemid, "Tokyo_Setagaya");
  // Each field is filled on its own: typing two of them still leaves the geo pair to home.
  QuerySettings some = parse({"word千葉", "systemidChiba_Kimitsu"});
  EXPECT_EQ(some.pref, "%e5%8d%83%e8%91%89");
  EXPECT_EQ(some.geocode, "139.64,35.63");
  EXPECT_EQ(some.systemid, "Chiba_Kimitsu");
}

}  // namespace
}  // namespace toshokan

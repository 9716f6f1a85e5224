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
  EXPECT_EQ(parsed.query.isbn, "4334926940,4880861561,4880862843 ");
  EXPECT_EQ(parsed.query.systemid, "Tokyo_Setagaya,Chiba_Kisarazu");
  EXPECT_EQ(parsed.query.geocode, "1, 2");  // not a list of its kind
  // The limit is the field's: what is sent counts, not what was typed.
  std::string spaced = "isbn";
  for (int i = 0; i < 23; ++i) spaced += std::string(i ? " , " : "") + "4334926940";
  EXPECT_EQ(Parse({spaced.c_str()}).query.isbn.size(), 252u);
}

TEST(CommandLineTest, ArgumentsWithoutAKeywordAreNamedWithTheLikelyOne) {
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

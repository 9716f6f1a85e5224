#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>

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
  // Every byte is escaped, plain ASCII letters included: "caf" becomes %63%61%66.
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
  // The bytes 93 8c 8b 9e cannot be UTF-8, as 93 is a continuation byte with nothing before it.
  // They must give the same pref whether the system names UTF-8, CP932 or nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(PrefOf(std::string("word") + c.word, c.encoding), c.pref);
  }
}

}  // namespace
}  // namespace toshokan

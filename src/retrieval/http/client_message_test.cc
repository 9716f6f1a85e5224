#include "retrieval/http/client_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace toshokan {
namespace {

const char kKey[] = "0123456789abcdef0123456789abcdef";

TEST(ScrubClientMessageTest, CutsQueriesAndTheKeyButKeepsHosts) {
  const std::string address = std::string("http://example.test/api/check?appkey=") + kKey + "&isbn=1";
  const std::pair<std::string, std::string> cases[] = {
      {"Could not resolve host: example.test", "Could not resolve host: example.test"},
      {"Rejected " + address + " now", "Rejected http://example.test/api/check now"},
      {"bad 'https://other.test/x?appkey=zz&y=1'", "bad 'https://other.test/x'"},
      {std::string("GET /api/check?appkey=") + kKey + "&isbn=1", "GET /api/check?appkey=***"},
      {std::string("key ") + kKey + " leaked", "key *** leaked"},
      {"two\r\nlines", "two  lines"},
  };
  for (const auto& [message, scrubbed] : cases) {
    EXPECT_EQ(ScrubClientMessage(message, address), scrubbed);
  }
}

TEST(PrintableTextTest, ControlCharactersBecomeQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/user/.config/toshokan/config", "/home/user/.config/toshokan/config"},
      {"C:\\\xe8\xa8\xad\xe5\xae\x9a\\config", "C:\\\xe8\xa8\xad\xe5\xae\x9a\\config"},
      {"a\r\nb\tc\x7f", "a??b?c?"},
      {"\x1b]2;title\x07", "?]2;title?"},
      // C1 controls in UTF-8 (U+009B is a one-character CSI).
      {"x\xc2\x9b" "2J\xc2\x85y\xc2\xa0", "x?2J?y\xc2\xa0"},
      // Not UTF-8 (Latin-1, Shift_JIS): its own bytes stay, ASCII controls go.
      {"caf\xe9\r", "caf\xe9?"},
      {"\x83\x9b\n", "\x83\x9b?"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(PrintableText(text), shown);
  }
}

TEST(ContentLengthsDisagreeTest, OneNumberInAllIsALength) {
  using Fields = std::vector<std::string>;
  const std::pair<Fields, bool> cases[] = {
      {{}, false},
      {{"12"}, false},
      {{" 12\r\n", "12"}, false},
      {{"12, 12"}, false},
      {{"012", "12"}, false},
      {{"0", "00"}, false},
      {{"12", "99"}, true},
      {{"12, 13"}, true},
      {{"12", ""}, true},
  };
  for (const auto& [fields, disagree] : cases) {
    EXPECT_EQ(ContentLengthsDisagree(fields), disagree)
        << testing::PrintToString(fields);
  }
}

}  // namespace
}  // namespace toshokan

/*
 * Checks ScrubClientMessage on a table of messages, all scrubbed against one request address that
 * holds a 32-character key.
 */
#include "retrieval/client_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace toshokan {
namespace {

const char kKey[] = "0123456789abcdef0123456789abcdef";

TEST(ScrubClientMessageTest, CutsQueriesAndTheKeyButKeepsHosts) {
  const std::string address = std::string("http://example.test/api/check?appkey=") + kKey + "&isbn=1";
  // The "zz" key is not the address's own, so only the query cut removes it. The GET line has no
  // "://", so its path stays and everything after "appkey=" becomes "***". CR and LF each become a
  // space, hence two.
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

}  // namespace
}  // namespace toshokan

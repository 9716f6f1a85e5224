/*
 * Checks how settings are gathered from an environment and a config file, and what errors say when
 * they are refused. Environments are maps wrapped by `Env`, so these tests do not depend on the
 * variables of the process. Refusals go through `ErrorOf`, which turns the RunError into text to
 * search. Loads that are not about the file set TOSHOKAN_CONFIG to a path that is not there; the
 * config file test writes a real file in the temporary directory.
 */
#include "run/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/run_error.h"

namespace toshokan {
namespace {

// The same 16 characters twice. The key-leak checks below search for that half, so a changed key
// needs changed checks.
const char kKey[] = "0123456789abcdef0123456789abcdef";

// The lambda holds its own copy of the map, so the lookup stays valid after the argument is gone.
// A name not in the map gives nullopt, which differs from a variable set to an empty string.
EnvironmentLookup Env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Gives "" when loading succeeds. Searching that for a non-empty fragment fails, so a bad setting
// that is accepted still fails its test. An exception of another type passes through to the test.
std::string ErrorOf(const EnvironmentLookup& env) {
  try {
    LoadSettings(env);
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitUsage);
    return e.what();
  }
  return "";
}

TEST(SettingsTest, ReadsTheEnvironment) {
  Settings s = LoadSettings(Env({{"TOSHOKAN_APPKEY", kKey},
                                 {"TOSHOKAN_BASE_URL", "https://example.org/"},
                                 {"TOSHOKAN_CONNECT_TIMEOUT_S", "5"},
                                 {"TOSHOKAN_STALL_TIMEOUT_S", "7"},
                                 {"TOSHOKAN_MAX_ANSWER_MB", "3"},
                                 {"TOSHOKAN_CONSOLE_ENCODING", "sjis"},
                                 {"TOSHOKAN_CONFIG", "/nonexistent/config"}}));
  EXPECT_EQ(s.appkey, kKey);
  EXPECT_EQ(s.base_url, "https://example.org");  // one trailing '/' dropped
  // Not set above, so this is the default.
  EXPECT_EQ(s.poll_interval_ms, 10000);
  EXPECT_EQ(s.connect_timeout_s, 5);
  EXPECT_EQ(s.stall_timeout_s, 7);
  EXPECT_EQ(s.max_answer_mb, 3);
  EXPECT_EQ(s.console_encoding, ConsoleEncoding::kShiftJis);
}

TEST(SettingsTest, BadSettingsNameTheSettingAndNeverShowTheKey) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string must_mention;
  };
  // An acceptable address on this machine: cases that use it are refused for their other setting.
  const std::string url = "http://127.0.0.1:9";
  // Each case breaks one setting. A poll interval of 100 is refused because example.org is not
  // this machine, while -1 is refused even for a local address.
  const Case cases[] = {
      {{{"TOSHOKAN_BASE_URL", url}}, "TOSHOKAN_APPKEY"},
      {{{"TOSHOKAN_APPKEY", "0123456789ABCDEF0123456789ABCDEF"},
        {"TOSHOKAN_BASE_URL", url}},
       "32 lowercase hexadecimal"},
      {{{"TOSHOKAN_APPKEY", "0123456789abcdef"}, {"TOSHOKAN_BASE_URL", url}},
       "16 characters"},
      {{{"TOSHOKAN_APPKEY", kKey}}, "TOSHOKAN_BASE_URL"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", "ftp://127.0.0.1"}},
       "http:// or https://"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", "file:///etc"}},
       "http:// or https://"},
      {{{"TOSHOKAN_APPKEY", kKey},
        {"TOSHOKAN_BASE_URL", "http://127.0.0.1/?appkey=x"}},
       "query"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", "http://h/#f"}},
       "fragment"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", "http://u:p@h"}},
       "user name"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", "http://h:99999"}},
       "port"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", "http://"}},
       "no host"},
      {{{"TOSHOKAN_APPKEY", kKey},
        {"TOSHOKAN_BASE_URL", "http://example.org"},
        {"TOSHOKAN_POLL_INTERVAL_MS", "100"}},
       "this machine"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", url},
        {"TOSHOKAN_POLL_INTERVAL_MS", "-1"}},
       "TOSHOKAN_POLL_INTERVAL_MS"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", url},
        {"TOSHOKAN_STALL_TIMEOUT_S", "0"}},
       "TOSHOKAN_STALL_TIMEOUT_S"},
      {{{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_BASE_URL", url},
        {"TOSHOKAN_CONSOLE_ENCODING", "latin1"}},
       "auto, sjis or utf-8"},
  };
  for (const Case& c : cases) {
    auto env = c.env;
    // Added to every case, so that no config file can supply the key or address a case leaves out.
    env["TOSHOKAN_CONFIG"] = "/nonexistent/config";
    std::string message = ErrorOf(Env(env));
    SCOPED_TRACE(message);
    EXPECT_NE(message.find(c.must_mention), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // Half a key is enough to find: this catches the full 32 characters as well as the
    // 16-character key of the third case. The next line does the same for the uppercase key.
    EXPECT_EQ(message.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(message.find("0123456789ABCDEF"), std::string::npos);
  }
}

TEST(SettingsTest, LowIntervalOnlyForThisMachine) {
  for (const char* url : {"http://localhost:1", "http://127.0.0.1",
                          "http://127.1.2.3:80", "http://[::1]:8080"}) {
    EXPECT_TRUE(IsLocalBaseUrl(url)) << url;
  }
  // Near misses: the host must match as a whole, so a local name that only begins a longer host,
  // or stands in the path, does not count.
  for (const char* url : {"http://128.0.0.1", "http://127.0.0.1.example.org",
                          "http://localhost.example.org", "http://[::2]",
                          "http://example.org/127.0.0.1"}) {
    EXPECT_FALSE(IsLocalBaseUrl(url)) << url;
  }
  // An interval of 0 is accepted here because the host is the IPv6 loopback address.
  Settings s = LoadSettings(Env({{"TOSHOKAN_APPKEY", kKey},
                                 {"TOSHOKAN_BASE_URL", "http://[::1]:8080"},
                                 {"TOSHOKAN_POLL_INTERVAL_MS", "0"},
                                 {"TOSHOKAN_CONFIG", "/nonexistent"}}));
  EXPECT_EQ(s.poll_interval_ms, 0);
}

TEST(SettingsTest, ConfigFileFillsWhatTheEnvironmentLeavesOpen) {
  auto dir = std::filesystem::temp_directory_path() / "toshokan-settings-test";
  std::filesystem::create_directories(dir / "toshokan");
  {
    // The inner block closes the stream, which writes the text out before LoadSettings reads the
    // file.
    std::ofstream config(dir / "toshokan" / "config");
    // Covers a comment, a blank line, spaces around key and value, and a CR before the line end. A
    // CR left on the value would make the appkey comparison fail.
    config << "# comment\n\n  appkey = " << kKey
           << "\r\nbase_url=http://127.0.0.1:1/\nstall_timeout_s = 9\n";
  }
  // Both homes name the same folder: the POSIX and the Windows place.
  Settings s = LoadSettings(Env({{"XDG_CONFIG_HOME", dir.string()},
                                 {"APPDATA", dir.string()},
                                 {"TOSHOKAN_STALL_TIMEOUT_S", "3"}}));
  EXPECT_EQ(s.appkey, kKey);
  EXPECT_EQ(s.base_url, "http://127.0.0.1:1");
  EXPECT_EQ(s.stall_timeout_s, 3);  // the environment wins

  {
    std::ofstream config(dir / "toshokan" / "config");
    config << "appkey = 123\n";
  }
  std::string message = ErrorOf(Env({{"XDG_CONFIG_HOME", dir.string()},
                                     {"APPDATA", dir.string()},
                                     {"TOSHOKAN_BASE_URL", "http://h"}}));
  EXPECT_NE(message.find("appkey in "), std::string::npos) << message;
  EXPECT_NE(message.find("line 1"), std::string::npos) << message;
  std::filesystem::remove_all(dir);
}

TEST(SettingsTest, ConfigFileErrorsNameFileAndLine) {
  EXPECT_TRUE(ParseConfigFile("# only a comment\n\n   \n", "f").empty());
  // Only the first '=' separates key from value; later ones belong to the value, and the space at
  // the end is dropped.
  auto entries = ParseConfigFile("appkey = a b = c \n", "f");
  // ASSERT, not EXPECT: the next line must not index an empty list.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].value, "a b = c");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"appkey = x\nbase_url\n", "config file cfg line 2: expected `key = value`"},
      {"\n\nproxy = x\n", "config file cfg line 3: unknown key 'proxy'"},
      {" = x", "config file cfg line 1: unknown key ''"},
  };
  for (const Case& c : cases) {
    try {
      ParseConfigFile(c.text, "cfg");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitUsage);
      // rfind from position 0 can match only at the start, so the message may go on after the
      // expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace toshokan

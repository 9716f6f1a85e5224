/*
 * Feeds made-up environments and small config files to the settings loader and checks either the
 * values that come back or the one-line error thrown instead. A map stands in for the process
 * environment through Env, and ErrorOf turns a failed load into its text, so a test says what is
 * set and what the reader is told. Where the config file is not the subject, TOSHOKAN_CONFIG names
 * a path that is not expected to exist, which keeps the settings of whoever runs the tests out of
 * the result. Tests that need real files write them below the temporary folder and remove them at
 * the end. The last two tests walk the settings table row by row, so they also cover a row added
 * later.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/run_error.h"
#include "config/setting_table.h"

namespace toshokan {
namespace {

// Has the one form the appkey check takes, 32 lowercase hexadecimal digits. Tests also search
// messages for it, to see that a key is not repeated to the reader.
const char kKey[] = "0123456789abcdef0123456789abcdef";

// The map is captured by value, so the lookup stays usable after the argument is gone. A name that
// is not in the map comes back as nullopt, that is, not set; the real environment is not asked.
EnvironmentLookup Env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// An empty result means that the load went through, so a test that expects an error has to look
// for some text. Only RunError is caught; any other exception ends the test as a failure. The exit
// status is checked here once for all callers.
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
  // Not in the map above, so this is the default that Settings starts with.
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
  const std::string url = "http://127.0.0.1:9";
  // Each case has one thing wrong and leaves the other required setting valid, so the message can
  // only be about that one. The interval of -1 goes with a local address: there it is the range
  // that refuses it, not the floor kept for other hosts, which the case with 100 ms and
  // example.org meets.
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
    // Without this a config file in the home of the account running the test could supply the very
    // setting that a case leaves out.
    env["TOSHOKAN_CONFIG"] = "/nonexistent/config";
    std::string message = ErrorOf(Env(env));
    SCOPED_TRACE(message);
    EXPECT_NE(message.find(c.must_mention), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // These 16 digits are half of kKey, so a message that showed only a part of the key, or the
    // short key of the third case, would be caught too.
    EXPECT_EQ(message.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(message.find("0123456789ABCDEF"), std::string::npos);
  }
}

// A path puts the service behind a gateway or proxy; an empty segment is a
// slip the requests would carry.
TEST(SettingsTest, BaseAddressMayHaveAPathWithoutEmptySegments) {
  // Key and config path are in order here, so a failed load can only come from the address.
  auto base = [](const char* url) {
    return Env({{"TOSHOKAN_APPKEY", kKey},
                {"TOSHOKAN_BASE_URL", url},
                {"TOSHOKAN_CONFIG", "/nonexistent/config"}});
  };
  // The address as given, then as kept. A single trailing '/' goes, while port, path, dots and '~'
  // stay as they are.
  const std::pair<const char*, const char*> good[] = {
      {"https://gw.example.org/api", "https://gw.example.org/api"},
      {"https://gw.example.org/api/", "https://gw.example.org/api"},
      {"http://127.0.0.1:8080/a/b.c/~d/", "http://127.0.0.1:8080/a/b.c/~d"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
  };
  for (const auto& [url, kept] : good) {
    EXPECT_EQ(LoadSettings(base(url)).base_url, kept) << url;
  }
  for (const char* url : {"http://h//", "http://h//api", "http://h/api//",
                          "http://h/a//b", "http://h:80///"}) {
    EXPECT_NE(ErrorOf(base(url)).find("has an empty path segment (//)"),
              std::string::npos)
        << url;
  }
}

// What a first run meets: where an example of the config file is.
TEST(SettingsTest, AMissingSettingNamesTheExampleConfigFile) {
  // Each environment lacks one of the two required settings. The message must name the config
  // file's path even when there is no file there, since that is where the reader is to create it.
  for (const auto& env :
       {Env({{"TOSHOKAN_BASE_URL", "http://h"}, {"TOSHOKAN_CONFIG", "/x/config"}}),
        Env({{"TOSHOKAN_APPKEY", kKey}, {"TOSHOKAN_CONFIG", "/x/config"}})}) {
    std::string message = ErrorOf(env);
    EXPECT_NE(message.find(" is not set: set TOSHOKAN_"), std::string::npos) << message;
    EXPECT_NE(message.find(" in /x/config (a commented example: "), std::string::npos)
        << message;
    // The last 15 characters are exactly "config.example)". The folder before them depends on
    // where the program is installed, so only the end is compared.
    EXPECT_EQ(message.substr(message.size() - 15), "config.example)") << message;
  }
}

TEST(SettingsTest, LowIntervalOnlyForThisMachine) {
  for (const char* url : {"http://localhost:1", "http://127.0.0.1",
                          "http://127.1.2.3:80", "http://[::1]:8080"}) {
    EXPECT_TRUE(IsLocalBaseUrl(url)) << url;
  }
  // The host has to match as a whole: a name that merely begins with a local one, or a local
  // address in the path, would otherwise lift the limits for a remote service.
  for (const char* url : {"http://128.0.0.1", "http://127.0.0.1.example.org",
                          "http://localhost.example.org", "http://[::2]",
                          "http://example.org/127.0.0.1"}) {
    EXPECT_FALSE(IsLocalBaseUrl(url)) << url;
  }
  // An interval of 0 is accepted because the host is [::1]; for example.org even 100 is refused.
  Settings s = LoadSettings(Env({{"TOSHOKAN_APPKEY", kKey},
                                 {"TOSHOKAN_BASE_URL", "http://[::1]:8080"},
                                 {"TOSHOKAN_POLL_INTERVAL_MS", "0"},
                                 {"TOSHOKAN_CONFIG", "/nonexistent"}}));
  EXPECT_EQ(s.poll_interval_ms, 0);
}

// The retry delay and the watch interval keep the public service's pace
// unless the service is on this machine, as the poll interval does.
TEST(SettingsTest, RetriesCheckTimeAndWatchInterval) {
  // The map is a copy, so the three entries set here do not reach the caller, and they replace any
  // of the same name in it.
  auto load = [](const char* url, std::map<std::string, std::string> more) {
    more["TOSHOKAN_APPKEY"] = kKey;
    more["TOSHOKAN_BASE_URL"] = url;
    more["TOSHOKAN_CONFIG"] = "/nonexistent";
    return Env(more);
  };
  Settings defaults = LoadSettings(load("https://example.org", {}));
  EXPECT_EQ(defaults.check_timeout_s, 900);
  EXPECT_EQ(defaults.retries, 2);
  EXPECT_EQ(defaults.retry_delay_ms, 2000);
  EXPECT_EQ(defaults.watch_interval_s, 0);

  // Both zeros are valid values: no time limit for a check, and no resends. The delay of 10 ms and
  // the interval of 1 s lie far below the 2000 ms and 600 s asked for elsewhere, and pass only
  // because the address is local.
  Settings local = LoadSettings(load("http://127.0.0.1:9",
                                     {{"TOSHOKAN_CHECK_TIMEOUT_S", "0"},
                                      {"TOSHOKAN_RETRIES", "0"},
                                      {"TOSHOKAN_RETRY_DELAY_MS", "10"},
                                      {"TOSHOKAN_WATCH_INTERVAL_S", "1"}}));
  EXPECT_EQ(local.check_timeout_s, 0);
  EXPECT_EQ(local.retries, 0);
  EXPECT_EQ(local.retry_delay_ms, 10);
  EXPECT_EQ(local.watch_interval_s, 1);

  // 1999 and, below, 599 are each one less than the floor, so a check that is off by one shows.
  EXPECT_NE(ErrorOf(load("https://example.org",
                         {{"TOSHOKAN_RETRY_DELAY_MS", "1999"}}))
                .find("retry delay (TOSHOKAN_RETRY_DELAY_MS) may be below 2000 "
                      "ms only for a service on this machine"),
            std::string::npos);
  EXPECT_NE(ErrorOf(load("https://example.org",
                         {{"TOSHOKAN_WATCH_INTERVAL_S", "599"}}))
                .find("may be below 600 s only"),
            std::string::npos);
  // The address is local, so these are refused by the range alone. A watch interval of 0 is what
  // Settings holds when none is given, yet it may not be given outright.
  for (auto [name, value] : std::map<std::string, std::string>{
           {"TOSHOKAN_RETRIES", "11"},
           {"TOSHOKAN_CHECK_TIMEOUT_S", "-1"},
           {"TOSHOKAN_WATCH_INTERVAL_S", "0"}}) {
    EXPECT_NE(ErrorOf(load("http://127.0.0.1:9", {{name, value}})), "")
        << name;
  }
}

TEST(SettingsTest, ConfigFileFillsWhatTheEnvironmentLeavesOpen) {
  auto dir = std::filesystem::temp_directory_path() / "toshokan-settings-test";
  std::filesystem::create_directories(dir / "toshokan");
  {
    // The inner block closes the stream, so the text is on disk before LoadSettings reads it.
    std::ofstream config(dir / "toshokan" / "config");
    // One file mixes what the parser must cope with: a comment, a blank line, leading spaces, a CR
    // LF ending and an '=' with no spaces around it.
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
  // The address comes from the environment, leaving only the key to fail. Since its value came
  // from the file, the message has to give the file's key and line, not the variable.
  std::string message = ErrorOf(Env({{"XDG_CONFIG_HOME", dir.string()},
                                     {"APPDATA", dir.string()},
                                     {"TOSHOKAN_BASE_URL", "http://h"}}));
  EXPECT_NE(message.find("appkey in "), std::string::npos) << message;
  EXPECT_NE(message.find("line 1"), std::string::npos) << message;
  std::filesystem::remove_all(dir);
}

TEST(SettingsTest, ConfigFileErrorsNameFileAndLine) {
  // Text without any entry is no error and gives an empty list.
  EXPECT_TRUE(ParseConfigFile("# only a comment\n\n   \n", "f").empty());
  // The line is split at its first '=', so later ones belong to the value, and the space at the
  // end is dropped. The parser does not judge the value: "a b = c" is no valid appkey, but it is
  // LoadSettings that refuses it.
  auto entries = ParseConfigFile("appkey = a b = c \n", "f");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].value, "a b = c");
  struct Case {
    std::string text;
    std::string message;  // the whole message, or its start
  };
  // Follows directly on the line number in the expected texts below.
  const std::string malformed =
      ": malformed key (a key is lowercase letters and _, as in `base_url = "
      "http://127.0.0.1:8080`)";
  const Case cases[] = {
      {"appkey = x\nbase_url\n", "config file cfg line 2: expected `key = value`"},
      {"\n\nproxy = x\n", "config file cfg line 3: unknown key 'proxy'"},
      {" = x", "config file cfg line 1" + malformed},
      // Nothing of a line but a plain key name is ever shown: not the key
      // typed in the wrong form, not control characters, not a long word.
      {std::string("appkey: ") + kKey + " = x\n", "config file cfg line 1" + malformed},
      {"# c\nAppKey = x\n", "config file cfg line 2" + malformed},
      {"base\x1b]2;title\x07url = x\n", "config file cfg line 1" + malformed},
      {std::string(41, 'a') + " = x\n", "config file cfg line 1" + malformed},
      // A byte-order mark counts only at the start of the file.
      {"\xef\xbb\xbf# c\n\xef\xbb\xbf" "appkey = x\n", "config file cfg line 2" + malformed},
  };
  for (const Case& c : cases) {
    try {
      ParseConfigFile(c.text, "cfg");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitUsage);
      // Searching backwards from position 0 can match only at the start, so this reads "begins
      // with".
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      // Matters for the case with "appkey: " and the real key before the '=': all of that is the
      // key part of the line, which a careless message would quote.
      EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos) << e.what();
    }
  }
}

TEST(SettingsTest, AByteOrderMarkAtTheStartIsSkipped) {
  // Were the mark not skipped, its three bytes would be part of the first key and make it
  // malformed. The CR of each line must not end up in the value either.
  auto entries = ParseConfigFile(std::string("\xef\xbb\xbf") + "appkey = " + kKey +
                                     "\r\nbase_url = http://127.0.0.1\r\n",
                                 "f");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "appkey");
  EXPECT_EQ(entries[0].value, kKey);
  EXPECT_EQ(entries[1].value, "http://127.0.0.1");
}

// Trimming has to come before the checks: with its two spaces the key is 34 characters long, and
// the address ends in '/' only once the space behind it is gone.
TEST(SettingsTest, EnvironmentValuesLoseSurroundingWhiteSpace) {
  // What `set NAME=value & toshokan` gives in cmd.exe, or a stray CR.
  Settings s = LoadSettings(Env({{"TOSHOKAN_APPKEY", std::string(" ") + kKey + " "},
                                 {"TOSHOKAN_BASE_URL", "http://127.0.0.1:1/ "},
                                 {"TOSHOKAN_POLL_INTERVAL_MS", "\t250\r"},
                                 {"TOSHOKAN_CONSOLE_ENCODING", "utf-8 "},
                                 {"TOSHOKAN_CONFIG", "/nonexistent/config"}}));
  EXPECT_EQ(s.appkey, kKey);
  EXPECT_EQ(s.base_url, "http://127.0.0.1:1");
  EXPECT_EQ(s.poll_interval_ms, 250);
  EXPECT_EQ(s.console_encoding, ConsoleEncoding::kUtf8);
  // Only white space is as good as not set.
  std::string message = ErrorOf(Env({{"TOSHOKAN_APPKEY", "   "},
                                     {"TOSHOKAN_BASE_URL", "http://127.0.0.1"},
                                     {"TOSHOKAN_CONFIG", "/nonexistent/config"}}));
  // A value of three spaces must be reported as missing, not as a key of the wrong length.
  EXPECT_NE(message.find("is not set"), std::string::npos) << message;
}

TEST(SettingsTest, TrustedAuthoritiesComeFromTheCurlVariablesInCurlsOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* bundle;
    const char* directory;
  };
  // CURL_CA_BUNDLE hides both other variables, so the folder stays unset although SSL_CERT_DIR is
  // given. Without it, SSL_CERT_FILE and SSL_CERT_DIR are taken together.
  const Case cases[] = {
      {{}, "", ""},
      {{{"CURL_CA_BUNDLE", "/a.pem"}, {"SSL_CERT_FILE", "/b.pem"}, {"SSL_CERT_DIR", "/c"}},
       "/a.pem", ""},
      {{{"SSL_CERT_FILE", "/b.pem"}, {"SSL_CERT_DIR", "/c"}}, "/b.pem", "/c"},
      {{{"SSL_CERT_DIR", "/c"}}, "", "/c"},
      {{{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "/b.pem"}}, "/b.pem", ""},
  };
  for (const Case& c : cases) {
    auto env = c.env;
    env["TOSHOKAN_APPKEY"] = kKey;
    env["TOSHOKAN_BASE_URL"] = "https://127.0.0.1";
    env["TOSHOKAN_CONFIG"] = "/nonexistent/config";
    Settings s = LoadSettings(Env(env));
    EXPECT_EQ(s.ca_bundle, c.bundle);
    EXPECT_EQ(s.ca_directory, c.directory);
  }
}

TEST(SettingsTest, ConfigFilesThatAreNoSmallRegularFileAreSettingErrors) {
  auto dir = std::filesystem::temp_directory_path() / "toshokan-settings-kinds";
  // Clears what a run that ended early may have left.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "a folder");
  const std::string exact = (dir / "exact").string();
  const std::string over = (dir / "over").string();
  // "# ", the filling and the line break make 2 + 65533 + 1 = 65536 bytes, the most that is
  // allowed; the next file has one byte more. Binary mode keeps Windows from writing the line
  // break as two bytes. Each stream is a temporary, closed at the end of its statement, so the
  // files are complete before they are read.
  std::ofstream(exact, std::ios::binary)
      << "# " << std::string(kMaxConfigFileBytes - 3, 'x') << "\n";
  std::ofstream(over, std::ios::binary)
      << "# " << std::string(kMaxConfigFileBytes - 2, 'x') << "\n";
  // A missing file and a missing folder both mean "no config file", which is not an error.
  EXPECT_FALSE(ReadConfigFile((dir / "missing").string()).has_value());
  EXPECT_FALSE(ReadConfigFile((dir / "no-folder" / "config").string()).has_value());
  // Stops the test here if there is no text, since the next line dereferences the result.
  ASSERT_TRUE(ReadConfigFile(exact).has_value());
  EXPECT_EQ(ReadConfigFile(exact)->size(), kMaxConfigFileBytes);
  const std::pair<std::string, std::string> bad[] = {
      {over, "is larger than 64 KiB"},
      {(dir / "a folder").string(), "must be a regular file, not a folder"},
  };
  for (const auto& [path, problem] : bad) {
    // Neither required setting is given, yet the error must be about the file: it is read before
    // anything is reported as not set.
    std::string message = ErrorOf(Env({{"TOSHOKAN_CONFIG", path}}));
    EXPECT_EQ(message.rfind("config file " + path + ": " + problem, 0), 0u) << message;
  }
  std::filesystem::remove_all(dir);
}

TEST(SettingsTest, MessagesShowPathsPrintable) {
  // A path holding CR LF once split an error over two lines.
  auto dir = std::filesystem::temp_directory_path() / "toshokan-settings-printable";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The unknown key makes the load fail with a message that names this file. The path with control
  // characters added leads to no file, so there it is the missing appkey whose message shows the
  // path.
  std::ofstream(dir / "config", std::ios::binary) << "proxy = x\n";
  const std::string path = (dir / "config").string();
  for (const std::string& shown :
       {ErrorOf(Env({{"TOSHOKAN_CONFIG", path}})),
        ErrorOf(Env({{"TOSHOKAN_CONFIG", path + "\r\n\x1b[2J"},
                     {"TOSHOKAN_BASE_URL", "http://h"}}))}) {
    EXPECT_EQ(shown.find_first_of("\r\n\x1b"), std::string::npos) << shown;
  }
  std::string message = ErrorOf(Env({{"TOSHOKAN_CONFIG", path + "\r\n\x1b[2J"},
                                     {"TOSHOKAN_BASE_URL", "http://h"}}));
  EXPECT_NE(message.find("config\?\?\?[2J"), std::string::npos) << message;
  std::filesystem::remove_all(dir);
}

// The table's defaults are what a run without the setting takes, inside the
// range and above the floor that the setting's own check holds it to.
TEST(SettingTableTest, DefaultsAreWhatARunWithoutTheSettingTakes) {
  // Holds only the initializers of Settings, while `loaded` has been through the loader. Comparing
  // both with the table's fallback keeps the three from drifting apart. The address below is not
  // local, so the defaults also have to pass the floors.
  const Settings fresh;
  Settings loaded = LoadSettings(Env({{"TOSHOKAN_APPKEY", kKey},
                                      {"TOSHOKAN_BASE_URL", "http://example.org"},
                                      {"TOSHOKAN_CONFIG", "/nonexistent/config"}}));
  for (const SettingDefinition& row : SettingTable()) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_TRUE(row.env.starts_with("TOSHOKAN_"));
    EXPECT_FALSE(row.help.empty());
    EXPECT_TRUE(row.manual.ends_with('\n'));
    // A required setting has no default; a text one that is not required
    // either has one or (a home value) stands for nothing when not given.
    if (row.required) {
      EXPECT_TRUE(row.fallback.empty() && row.type == SettingType::kText);
    }
    switch (row.type) {
      case SettingType::kText:
        ASSERT_NE(row.text, nullptr);
        // The row names its field by a pointer to a member of Settings, so `loaded.*row.text` is
        // the field that this row fills.
        if (!row.required && row.fallback.empty()) {
          EXPECT_TRUE((loaded.*row.text).empty());
        }
        break;
      case SettingType::kCount: {
        ASSERT_NE(row.count, nullptr);
        // An empty fallback counts as 0. That 0 need not lie between min and max, which is why the
        // range is checked below only for a fallback that is there.
        const long fallback =
            row.fallback.empty() ? 0 : std::stol(std::string(row.fallback));
        EXPECT_EQ(fresh.*row.count, fallback);
        EXPECT_EQ(loaded.*row.count, fallback);
        if (!row.fallback.empty()) {
          EXPECT_GE(fallback, row.min);
          EXPECT_LE(fallback, row.max);
          EXPECT_GE(fallback, row.local_floor);
        }
        break;
      }
      case SettingType::kChoice: {
        ASSERT_NE(row.choose, nullptr);
        // The order of the choices matters: the default has to come first.
        EXPECT_EQ(row.choices.front(), row.fallback);
        std::string manual(row.manual);  // with roff's hyphens undone
        // Each round removes the backslash of one "\-" and leaves the hyphen, so "utf\-8" becomes
        // "utf-8" and can be found; the loop ends when none is left.
        for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) {
          manual.erase(at, 1);
        }
        // A choice added to the table without a word in both the help and the manual fails here.
        for (std::string_view choice : row.choices) {
          EXPECT_NE(row.help.find(choice), std::string_view::npos) << choice;
          EXPECT_NE(manual.find(choice), std::string::npos) << choice;
        }
        break;
      }
    }
  }
  // The loop compares no field for choice rows, so the encoding is compared here by name.
  EXPECT_EQ(fresh.console_encoding, loaded.console_encoding);
}

// Each row is read from its variable and its key, and a wrong value is
// refused naming both.
TEST(SettingTableTest, EveryRowIsReadAndChecked) {
  for (const SettingDefinition& row : SettingTable()) {
    // With text rows passed over, "nonsense" below meets only counts and choices, which must
    // refuse it.
    if (row.type == SettingType::kText) continue;  // the two required ones
    SCOPED_TRACE(std::string(row.key));
    // The last choice is used because the first is the default, which would load just as well if
    // the variable were ignored. For a count the maximum tests the upper end of the range, which
    // is still allowed.
    const std::string good = row.type == SettingType::kChoice
                                 ? std::string(row.choices.back())
                                 : std::to_string(row.max);
    std::map<std::string, std::string> env = {
        {"TOSHOKAN_APPKEY", kKey},
        {"TOSHOKAN_BASE_URL", "http://127.0.0.1:9"},
        {"TOSHOKAN_CONFIG", "/nonexistent/config"},
        {std::string(row.env), good}};
    Settings settings = LoadSettings(Env(env));
    // Choice rows have no count field to look at; for them it is enough that the load did not
    // throw.
    if (row.count) {
      EXPECT_EQ(settings.*row.count, row.max);
    }
    // Everything else in the map has just loaded without error, so the failure can only come from
    // this value.
    env[std::string(row.env)] = "nonsense";
    const std::string error = ErrorOf(Env(env));
    EXPECT_TRUE(error.starts_with(std::string(row.what) + " (" +
                                  std::string(row.env) + ") must be"))
        << error;
    // The config file's key is named as well, since the setting can be given in either place.
    EXPECT_NE(error.find(std::string(row.key)), std::string::npos) << error;
  }
  // The value 1 suits not every row, but the parser checks only the keys. One entry for each row
  // shows that it knows every key in the table; an unknown one would throw.
  std::string text;
  for (const SettingDefinition& row : SettingTable()) {
    text += std::string(row.key) + " = 1\n";
  }
  EXPECT_EQ(ParseConfigFile(text, "config").size(), SettingTable().size());
}

}  // namespace
}  // namespace toshokan

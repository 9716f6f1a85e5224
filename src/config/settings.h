#ifndef TOSHOKAN_CONFIG_SETTINGS_H_
#define TOSHOKAN_CONFIG_SETTINGS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/message_language.h"

namespace toshokan {

/// The settings of a run, checked before the first request.
struct Settings {
  std::string appkey;
  std::string base_url;  // without a trailing '/'
  long poll_interval_ms = 10000;
  ConsoleEncoding console_encoding = ConsoleEncoding::kAuto;
  long connect_timeout_s = 30;
  long stall_timeout_s = 60;
  long max_answer_mb = 1024;  // an answer announced or grown past it fails
  long check_timeout_s = 900;  // a check running longer fails; 0: no limit
  long retries = 2;            // resends of a request that failed in passing
  long retry_delay_ms = 2000;  // the first wait before a resend, then doubled
  long watch_interval_s = 0;   // between --watch rounds; 0: --watch's minutes
  // The reader's defaults for the keyword values (UTF-8, empty: none) and
  // --near (0: none), used where the command line gives none.
  std::string home_systemid;
  std::string home_geo;
  std::string home_word;
  long home_near = 0;
  LanguageSetting language = LanguageSetting::kAuto;  // of the messages
  // Where a private certificate authority is trusted from, as the curl
  // command finds it: CURL_CA_BUNDLE, else SSL_CERT_FILE and SSL_CERT_DIR.
  // Empty: the system's. (Windows uses its certificate store.)
  std::string ca_bundle;
  std::string ca_directory;
};

/// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup =
    std::function<std::optional<std::string>(const char* name)>;

/// The process environment, in UTF-8 (Windows: read as UTF-16, so that a
/// path holds every character whatever the code page).
std::optional<std::string> ProcessEnvironment(const char* name);

/// The largest config file read.
constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

/// One `key = value` line of a config file.
struct ConfigEntry {
  std::string key;
  std::string value;
  int line = 0;
};

/// Parses config file text: `key = value` lines, blank lines and lines
/// starting with '#' ignored, a UTF-8 byte-order mark at the start skipped.
/// An unknown key or a malformed line throws RunError(kExitUsage) naming
/// `file_name` and the line; of the line's text only a key that is a plain
/// name ([a-z_]+) is ever shown.
std::vector<ConfigEntry> ParseConfigFile(std::string_view text,
                                         const std::string& file_name);

/// Where the config file is looked for: $TOSHOKAN_CONFIG, else
/// $XDG_CONFIG_HOME/toshokan/config, else ~/.config/toshokan/config
/// (Windows: %APPDATA%\toshokan\config), in UTF-8. Empty when no home is
/// known.
std::string ConfigFilePath(const EnvironmentLookup& env);

/// The config file's text, or nothing when there is no file at `path`.
/// Anything there but a regular file of at most kMaxConfigFileBytes (a
/// FIFO, a device, a folder, a bigger file), or a file that cannot be read,
/// throws RunError(kExitUsage) naming it, without waiting on it.
std::optional<std::string> ReadConfigFile(const std::string& path);

/// `path` as a message shows it: printable, in the console's encoding.
std::string PathForMessage(const std::string& path);

/// Reads every setting from the environment and the config file (the
/// environment wins) and checks it. A missing or malformed setting throws
/// RunError(kExitUsage) with a line that says which setting, what is wrong
/// and how to set it.
Settings LoadSettings(const EnvironmentLookup& env);

/// True when `base_url`'s host is this machine (localhost, 127.0.0.0/8,
/// [::1]).
bool IsLocalBaseUrl(std::string_view base_url);

}  // namespace toshokan

#endif  // TOSHOKAN_CONFIG_SETTINGS_H_

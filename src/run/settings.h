#ifndef TOSHOKAN_RUN_SETTINGS_H_
#define TOSHOKAN_RUN_SETTINGS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"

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
};

/// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup =
    std::function<std::optional<std::string>(const char* name)>;

/// The process environment.
std::optional<std::string> ProcessEnvironment(const char* name);

/// One `key = value` line of a config file.
struct ConfigEntry {
  std::string key;
  std::string value;
  int line = 0;
};

/// Parses config file text: `key = value` lines, blank lines and lines
/// starting with '#' ignored. An unknown key or a malformed line throws
/// RunError(kExitUsage) naming `file_name` and the line.
std::vector<ConfigEntry> ParseConfigFile(std::string_view text,
                                         const std::string& file_name);

/// Where the config file is looked for: $TOSHOKAN_CONFIG, else
/// $XDG_CONFIG_HOME/toshokan/config, else ~/.config/toshokan/config
/// (Windows: %APPDATA%\toshokan\config). Empty when no home is known.
std::string ConfigFilePath(const EnvironmentLookup& env);

/// Reads every setting from the environment and the config file (the
/// environment wins) and checks it. A missing or malformed setting throws
/// RunError(kExitUsage) with a line that says which setting, what is wrong
/// and how to set it.
Settings LoadSettings(const EnvironmentLookup& env);

/// True when `base_url`'s host is this machine (localhost, 127.0.0.0/8,
/// [::1]).
bool IsLocalBaseUrl(std::string_view base_url);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_SETTINGS_H_

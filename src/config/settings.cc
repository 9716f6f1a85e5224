#include "config/settings.h"

#include <map>

#include "base/run_error.h"
#include "encoding/search_word.h"
#include "query/query_settings.h"

namespace toshokan {

std::string DefaultConfigFilePath(const EnvironmentLookup& env);  // per platform
std::string ExampleConfigFilePath();                             // per platform

namespace {

struct SettingName {
  const char* env;
  const char* key;
  const char* what;
};

constexpr SettingName kAppKey = {"TOSHOKAN_APPKEY", "appkey",
                                 "application key"};
constexpr SettingName kBaseUrl = {"TOSHOKAN_BASE_URL", "base_url",
                                  "base address"};
constexpr SettingName kPollInterval = {"TOSHOKAN_POLL_INTERVAL_MS",
                                       "poll_interval_ms", "poll interval"};
constexpr SettingName kConsoleEncoding = {"TOSHOKAN_CONSOLE_ENCODING",
                                          "console_encoding",
                                          "console encoding"};
constexpr SettingName kConnectTimeout = {"TOSHOKAN_CONNECT_TIMEOUT_S",
                                         "connect_timeout_s",
                                         "connect timeout"};
constexpr SettingName kStallTimeout = {"TOSHOKAN_STALL_TIMEOUT_S",
                                       "stall_timeout_s", "stall timeout"};
constexpr SettingName kMaxAnswer = {"TOSHOKAN_MAX_ANSWER_MB", "max_answer_mb",
                                    "answer size limit"};
constexpr SettingName kCheckTimeout = {"TOSHOKAN_CHECK_TIMEOUT_S",
                                       "check_timeout_s", "check time limit"};
constexpr SettingName kRetries = {"TOSHOKAN_RETRIES", "retries", "retries"};
constexpr SettingName kRetryDelay = {"TOSHOKAN_RETRY_DELAY_MS",
                                     "retry_delay_ms", "retry delay"};
constexpr SettingName kWatchInterval = {"TOSHOKAN_WATCH_INTERVAL_S",
                                        "watch_interval_s", "watch interval"};
constexpr SettingName kHomeSystemId = {"TOSHOKAN_SYSTEMID", "systemid",
                                       "home systems"};
constexpr SettingName kHomeGeo = {"TOSHOKAN_GEO", "geo", "home point"};
constexpr SettingName kHomeWord = {"TOSHOKAN_WORD", "word", "home prefecture"};
constexpr SettingName kHomeNear = {"TOSHOKAN_NEAR", "near", "nearest systems"};
constexpr const SettingName* kAllSettings[] = {
    &kAppKey,        &kBaseUrl,      &kPollInterval,   &kConsoleEncoding,
    &kConnectTimeout, &kStallTimeout, &kMaxAnswer,     &kCheckTimeout,
    &kRetries,       &kRetryDelay,   &kWatchInterval,  &kHomeSystemId,
    &kHomeGeo,       &kHomeWord,     &kHomeNear};

std::string_view Trim(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  std::size_t begin = s.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(space);
  return s.substr(begin, end - begin + 1);
}

constexpr std::string_view kUtf8ByteOrderMark = "\xef\xbb\xbf";

// A key the messages may show: a plain name, which no application key or
// other secret is.
bool IsPlainKeyName(std::string_view key) {
  if (key.empty() || key.size() > 40) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

// A setting's value with the place it came from, for messages.
struct Found {
  std::string value;
  std::string origin;  // "TOSHOKAN_APPKEY" or "appkey in <file> line N"
};

class SettingSource {
 public:
  // `config_path` as messages show it.
  SettingSource(const EnvironmentLookup& env, std::string config_path,
                std::vector<ConfigEntry> entries)
      : env_(env), config_path_(std::move(config_path)) {
    for (auto& entry : entries) file_values_[entry.key] = std::move(entry);
  }

  std::optional<Found> Get(const SettingName& name) const {
    // White space around a value is no part of it, whichever the source:
    // `set NAME=value & toshokan` in cmd.exe leaves a space at the end.
    if (auto value = env_(name.env)) {
      if (std::string_view trimmed = Trim(*value); !trimmed.empty()) {
        return Found{std::string(trimmed), name.env};
      }
    }
    auto it = file_values_.find(name.key);
    if (it == file_values_.end()) return std::nullopt;
    return Found{it->second.value, std::string(name.key) + " in " +
                                       config_path_ + " line " +
                                       std::to_string(it->second.line)};
  }

  // How to set a setting, for the end of an error line.
  std::string HowToSet(const SettingName& name) const {
    std::string where = config_path_.empty() ? "the config file" : config_path_;
    return std::string("set ") + name.env + " or " + name.key + " in " + where;
  }

  [[noreturn]] void Fail(const SettingName& name, const std::string& problem,
                         const std::optional<Found>& found) const {
    std::string line = std::string(name.what) + " ";
    if (found) line += "(" + found->origin + ") ";
    line += problem + ": " + HowToSet(name);
    throw RunError(kExitUsage, line);
  }

  // A first run meets this one: the example says what a config file holds.
  [[noreturn]] void FailNotSet(const SettingName& name) const {
    throw RunError(kExitUsage, std::string(name.what) + " is not set: " +
                                   HowToSet(name) +
                                   " (a commented example: " +
                                   PathForMessage(ExampleConfigFilePath()) +
                                   ")");
  }

 private:
  const EnvironmentLookup& env_;
  std::string config_path_;
  std::map<std::string, ConfigEntry> file_values_;
};

std::string KnownKeys() {
  std::string keys;
  for (const SettingName* name : kAllSettings) {
    if (!keys.empty()) keys += ", ";
    keys += name->key;
  }
  return keys;
}

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool ParseLong(std::string_view text, long min, long max, long* out) {
  if (text.empty() || text.size() > 18) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

// Checks a base address; returns the problem, or empty when it is good.
std::string CheckBaseUrl(std::string& url) {
  std::string_view rest;
  if (url.rfind("http://", 0) == 0) {
    rest = std::string_view(url).substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    rest = std::string_view(url).substr(8);
  } else {
    return "must start with http:// or https://";
  }
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return "must not hold a query or fragment";
  }
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) {
    return "must not hold a user name or password";
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) {
      return "has a malformed IPv6 host";
    }
    for (char c : host.substr(1, close - 1)) {
      if (!(IsLowerHex(c) || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) {
        return "has a malformed IPv6 host";
      }
    }
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "has a malformed host";
      port = after.substr(1);
      if (port.empty()) return "has an empty port";
    }
  } else {
    std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) return "has an empty port";
    }
    if (host.empty()) return "has no host";
    for (char c : host) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!ok) return "has a character that is not allowed in a host name";
    }
  }
  long port_number = 0;
  if (!port.empty() && !ParseLong(port, 1, 65535, &port_number)) {
    return "has a port that is not a number from 1 to 65535";
  }
  for (unsigned char c : path) {
    if (c <= ' ' || c >= 0x7f) return "has a space or control character";
  }
  // A path is for a gateway or a proxy in front of the service. An empty
  // segment is most often a slip (a base ending in "/" joined to "/api"),
  // and servers disagree about what it means.
  if (path.find("//") != std::string_view::npos) {
    return "has an empty path segment (//)";
  }
  if (!url.empty() && url.back() == '/') url.pop_back();
  return {};
}

}  // namespace

std::vector<ConfigEntry> ParseConfigFile(std::string_view text,
                                         const std::string& file_name) {
  std::vector<ConfigEntry> entries;
  // What a Windows editor puts at the start of a file saved as UTF-8.
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  int line_number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    ++line_number;
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string where = file_name + " line " + std::to_string(line_number);
    std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
      throw RunError(kExitUsage, "config file " + where +
                                     ": expected `key = value`");
    }
    std::string key(Trim(trimmed.substr(0, equals)));
    // The line may hold anything, the application key too, as in
    // `appkey: <key> = x`: a message names the key only when it is a plain
    // name, and the line number otherwise.
    if (!IsPlainKeyName(key)) {
      throw RunError(kExitUsage,
                     "config file " + where +
                         ": malformed key (a key is lowercase letters and _, "
                         "as in `base_url = http://127.0.0.1:8080`)");
    }
    bool known = false;
    for (const SettingName* name : kAllSettings) known |= key == name->key;
    if (!known) {
      throw RunError(kExitUsage, "config file " + where + ": unknown key '" +
                                     key +
                                     "' (known: " + KnownKeys() + ")");
    }
    entries.push_back(
        {std::move(key), std::string(Trim(trimmed.substr(equals + 1))),
         line_number});
  }
  return entries;
}

std::string ConfigFilePath(const EnvironmentLookup& env) {
  if (auto path = env("TOSHOKAN_CONFIG"); path && !path->empty()) return *path;
  return DefaultConfigFilePath(env);
}

bool IsLocalBaseUrl(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view authority = url.substr(start + 3);
  authority = authority.substr(0, authority.find('/'));
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    host = authority.substr(0, authority.find(']') + 1);
    return host == "[::1]";
  }
  host = authority.substr(0, authority.find(':'));
  if (host == "localhost") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    std::size_t dot = host.find('.', pos);
    std::string_view part = host.substr(pos, dot == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : dot - pos);
    long value = 0;
    if (!ParseLong(part, 0, 255, &value) || part.size() > 3) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

Settings LoadSettings(const EnvironmentLookup& env) {
  std::string config_path = ConfigFilePath(env);
  std::string shown_path = PathForMessage(config_path);
  std::vector<ConfigEntry> entries;
  if (!config_path.empty()) {
    if (std::optional<std::string> text = ReadConfigFile(config_path)) {
      entries = ParseConfigFile(*text, shown_path);
    }
  }
  SettingSource source(env, shown_path, std::move(entries));
  Settings settings;

  auto appkey = source.Get(kAppKey);
  if (!appkey) source.FailNotSet(kAppKey);
  bool hex = appkey->value.size() == 32;
  for (char c : appkey->value) hex = hex && IsLowerHex(c);
  if (!hex) {
    // Never echo the key itself, only its shape.
    source.Fail(kAppKey,
                "must be exactly 32 lowercase hexadecimal characters (it has " +
                    std::to_string(appkey->value.size()) + " characters)",
                appkey);
  }
  settings.appkey = appkey->value;

  auto base_url = source.Get(kBaseUrl);
  if (!base_url) source.FailNotSet(kBaseUrl);
  settings.base_url = base_url->value;
  if (std::string problem = CheckBaseUrl(settings.base_url); !problem.empty()) {
    source.Fail(kBaseUrl, problem + " (like http://127.0.0.1:8080)", base_url);
  }

  auto read_number = [&](const SettingName& name, long min, long max,
                         long* out) {
    auto found = source.Get(name);
    if (!found) return;
    if (!ParseLong(found->value, min, max, out)) {
      source.Fail(name,
                  "must be a whole number from " + std::to_string(min) +
                      " to " + std::to_string(max),
                  found);
    }
  };
  read_number(kPollInterval, 0, 86400000, &settings.poll_interval_ms);
  if (settings.poll_interval_ms < 10000 && !IsLocalBaseUrl(settings.base_url)) {
    source.Fail(kPollInterval,
                "may be below 10000 only for a service on this machine "
                "(localhost, 127.0.0.0/8, [::1])",
                source.Get(kPollInterval));
  }
  // Waits shorter than the public service's rules allow are for a service
  // on this machine only, so that tests run in seconds.
  auto local_only_below = [&](const SettingName& name, long value, long floor,
                              const char* unit) {
    if (value < floor && !IsLocalBaseUrl(settings.base_url)) {
      source.Fail(name,
                  "may be below " + std::to_string(floor) + " " + unit +
                      " only for a service on this machine "
                      "(localhost, 127.0.0.0/8, [::1])",
                  source.Get(name));
    }
  };
  read_number(kConnectTimeout, 1, 86400, &settings.connect_timeout_s);
  read_number(kStallTimeout, 1, 86400, &settings.stall_timeout_s);
  // Up to a tebibyte: the byte count fits 64 bits on every platform.
  read_number(kMaxAnswer, 1, 1048576, &settings.max_answer_mb);
  read_number(kCheckTimeout, 0, 604800, &settings.check_timeout_s);
  read_number(kRetries, 0, 10, &settings.retries);
  read_number(kRetryDelay, 0, 600000, &settings.retry_delay_ms);
  local_only_below(kRetryDelay, settings.retry_delay_ms, 2000, "ms");
  read_number(kWatchInterval, 1, 86400, &settings.watch_interval_s);
  if (settings.watch_interval_s != 0) {
    local_only_below(kWatchInterval, settings.watch_interval_s, 600, "s");
  }

  // Home values meet the limits the same values on the command line do.
  auto read_home = [&](const SettingName& name, std::size_t limit,
                       std::optional<std::string>* out) {
    auto found = source.Get(name);
    if (!found) return;
    if (found->value.size() > limit) {
      source.Fail(name,
                  "is " + std::to_string(found->value.size()) +
                      " characters long; at most " + std::to_string(limit) +
                      " fit",
                  found);
    }
    *out = found->value;
  };
  read_home(kHomeSystemId, kSystemIdLimit, &settings.home_systemid);
  read_home(kHomeGeo, kGeocodeLimit, &settings.home_geo);
  if (auto word = source.Get(kHomeWord)) {
    const std::size_t encoded =
        EncodeSearchWord(word->value, TextEncoding::kUtf8).size();
    if (encoded > kPrefLimit) {
      // Three encoded characters per byte of UTF-8.
      source.Fail(kHomeWord,
                  "is " + std::to_string(encoded / 3) +
                      " bytes of UTF-8 long; at most " +
                      std::to_string(kPrefLimit / 3) + " fit",
                  word);
    }
    settings.home_word = word->value;
  }
  read_number(kHomeNear, 1, 20, &settings.home_near);

  if (auto encoding = source.Get(kConsoleEncoding)) {
    if (encoding->value == "auto") {
      settings.console_encoding = ConsoleEncoding::kAuto;
    } else if (encoding->value == "sjis") {
      settings.console_encoding = ConsoleEncoding::kShiftJis;
    } else if (encoding->value == "utf-8") {
      settings.console_encoding = ConsoleEncoding::kUtf8;
    } else {
      source.Fail(kConsoleEncoding, "must be auto, sjis or utf-8", encoding);
    }
  }

  // The curl command's own variables, read the way it reads them; they
  // belong to the TLS library's world, so they are taken as they are.
  auto curl_variable = [&](const char* name) {
    std::optional<std::string> value = env(name);
    return value ? *value : std::string();
  };
  settings.ca_bundle = curl_variable("CURL_CA_BUNDLE");
  if (settings.ca_bundle.empty()) {
    settings.ca_bundle = curl_variable("SSL_CERT_FILE");
    settings.ca_directory = curl_variable("SSL_CERT_DIR");
  }
  return settings;
}

}  // namespace toshokan

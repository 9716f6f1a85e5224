#include "config/settings.h"

#include <algorithm>
#include <map>

#include "base/run_error.h"
#include "encoding/search_word.h"
#include "query/query_settings.h"
#include "base/trim.h"
#include "config/setting_table.h"

namespace toshokan {

std::string DefaultConfigFilePath(const EnvironmentLookup& env);  // per platform
std::string ExampleConfigFilePath();                             // per platform

namespace {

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

  std::optional<Found> Get(const SettingDefinition& name) const {
    // White space around a value is no part of it, whichever the source:
    // `set NAME=value & toshokan` in cmd.exe leaves a space at the end.
    // The table's names are literals, so each ends in a NUL.
    if (auto value = env_(name.env.data())) {
      if (std::string_view trimmed = Trim(*value); !trimmed.empty()) {
        return Found{std::string(trimmed), std::string(name.env)};
      }
    }
    auto it = file_values_.find(std::string(name.key));
    if (it == file_values_.end()) return std::nullopt;
    return Found{it->second.value, std::string(name.key) + " in " +
                                       config_path_ + " line " +
                                       std::to_string(it->second.line)};
  }

  // How to set a setting, for the end of an error line.
  std::string HowToSet(const SettingDefinition& name) const {
    std::string where = config_path_.empty() ? "the config file" : config_path_;
    return "set " + std::string(name.env) + " or " + std::string(name.key) +
           " in " + where;
  }

  [[noreturn]] void Fail(const SettingDefinition& name, const std::string& problem,
                         const std::optional<Found>& found) const {
    std::string line = std::string(name.what) + " ";
    if (found) line += "(" + found->origin + ") ";
    line += problem + ": " + HowToSet(name);
    throw RunError(kExitUsage, line);
  }

  // A first run meets this one: the example says what a config file holds.
  [[noreturn]] void FailNotSet(const SettingDefinition& name) const {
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
  for (const SettingDefinition& row : SettingTable()) {
    if (!keys.empty()) keys += ", ";
    keys += row.key;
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

void ReadCount(const SettingDefinition& row, const Found& found,
               const SettingSource& source, Settings& settings) {
  long value = 0;
  if (!ParseLong(found.value, row.min, row.max, &value)) {
    source.Fail(row,
                "must be a whole number from " + std::to_string(row.min) +
                    " to " + std::to_string(row.max),
                found);
  }
  if (value < row.local_floor && !IsLocalBaseUrl(settings.base_url)) {
    std::string floor = std::to_string(row.local_floor);
    if (!row.floor_unit.empty()) floor += " " + std::string(row.floor_unit);
    source.Fail(row,
                "may be below " + floor +
                    " only for a service on this machine "
                    "(localhost, 127.0.0.0/8, [::1])",
                found);
  }
  settings.*row.count = value;
}

// Reads one setting into `settings`; one missing or wrong throws the line
// that says which, what is wrong and how to set it.
void ReadSetting(const SettingDefinition& row, const SettingSource& source,
                 Settings& settings) {
  std::optional<Found> found = source.Get(row);
  if (!found) {
    if (row.required) source.FailNotSet(row);
    return;
  }
  switch (row.type) {
    case SettingType::kText: {
      std::string value = found->value;
      if (row.check) {
        if (std::string problem = row.check(value); !problem.empty()) {
          source.Fail(row, problem, found);
        }
      }
      settings.*row.text = std::move(value);
      break;
    }
    case SettingType::kCount:
      ReadCount(row, *found, source, settings);
      break;
    case SettingType::kChoice: {
      auto it = std::find(row.choices.begin(), row.choices.end(), found->value);
      if (it == row.choices.end()) {
        source.Fail(row, "must be " + ChoicesInWords(row.choices), found);
      }
      row.choose(settings,
                 static_cast<std::size_t>(it - row.choices.begin()));
      break;
    }
  }
}

}  // namespace

std::string AppKeyProblem(std::string& value) {
  bool hex = value.size() == 32;
  for (char c : value) hex = hex && IsLowerHex(c);
  if (hex) return {};
  // Never echo the key itself, only its shape.
  return "must be exactly 32 lowercase hexadecimal characters (it has " +
         std::to_string(value.size()) + " characters)";
}

// A home value longer than the field it fills, said as the command line's.
std::string TooLongForField(std::size_t length, std::size_t limit,
                            std::string_view unit) {
  if (length <= limit) return {};
  return "is " + std::to_string(length) + " " + std::string(unit) +
         " long; at most " + std::to_string(limit) + " fit";
}

std::string HomeSystemIdProblem(std::string& value) {
  return TooLongForField(value.size(), kSystemIdLimit, "characters");
}

std::string HomeGeoProblem(std::string& value) {
  return TooLongForField(value.size(), kGeocodeLimit, "characters");
}

std::string HomeWordProblem(std::string& value) {
  // Three encoded characters per byte of UTF-8.
  const std::size_t encoded =
      EncodeSearchWord(value, TextEncoding::kUtf8).size();
  return TooLongForField(encoded / 3, kPrefLimit / 3, "bytes of UTF-8");
}

std::string BaseUrlProblem(std::string& value) {
  std::string problem = CheckBaseUrl(value);
  if (!problem.empty()) problem += " (like http://127.0.0.1:8080)";
  return problem;
}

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
    for (const SettingDefinition& row : SettingTable()) known |= key == row.key;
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
  // By type: the floors of the counts ask where the base address points,
  // and a run with several bad settings has always named the same one.
  for (SettingType type :
       {SettingType::kText, SettingType::kCount, SettingType::kChoice}) {
    for (const SettingDefinition& row : SettingTable()) {
      if (row.type == type) ReadSetting(row, source, settings);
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

#include "config/settings.h"

#include <algorithm>
#include <map>

#include "base/messages.h"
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
    // TRANSLATORS: where a setting's value came from: its config key, the
    // config file and the line number.
    return Found{it->second.value,
                 Format(_("%s in %s line %s"),
                        {name.key, config_path_,
                         std::to_string(it->second.line)})};
  }

  // How to set a setting, for the end of an error line.
  std::string HowToSet(const SettingDefinition& name) const {
    if (config_path_.empty()) {
      // TRANSLATORS: the variable, then the config key.
      return Format(_("set %s or %s in the config file"), {name.env, name.key});
    }
    // TRANSLATORS: the variable, the config key, the config file.
    return Format(_("set %s or %s in %s"), {name.env, name.key, config_path_});
  }

  [[noreturn]] void Fail(const SettingDefinition& name, const std::string& problem,
                         const std::optional<Found>& found) const {
    const char* what = _(name.what.data());
    throw RunError(
        kExitUsage,
        found
            // TRANSLATORS: the setting, where its value came from, what is
            // wrong with it (a predicate: "must be ..."), how to set it.
            ? Format(_("%s (%s) %s: %s"),
                     {what, found->origin, problem, HowToSet(name)})
            // TRANSLATORS: the setting, what is wrong, how to set it.
            : Format(_("%s %s: %s"), {what, problem, HowToSet(name)}));
  }

  // A first run meets this one: the example says what a config file holds.
  [[noreturn]] void FailNotSet(const SettingDefinition& name) const {
    // TRANSLATORS: the setting, how to set it, the example config file.
    throw RunError(kExitUsage,
                   Format(_("%s is not set: %s (a commented example: %s)"),
                          {_(name.what.data()), HowToSet(name),
                           PathForMessage(ExampleConfigFilePath())}));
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
    return _("must start with http:// or https://");
  }
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return _("must not hold a query or fragment");
  }
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) {
    return _("must not hold a user name or password");
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) {
      return _("has a malformed IPv6 host");
    }
    for (char c : host.substr(1, close - 1)) {
      if (!(IsLowerHex(c) || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) {
        return _("has a malformed IPv6 host");
      }
    }
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return _("has a malformed host");
      port = after.substr(1);
      if (port.empty()) return _("has an empty port");
    }
  } else {
    std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) return _("has an empty port");
    }
    if (host.empty()) return _("has no host");
    for (char c : host) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!ok) return _("has a character that is not allowed in a host name");
    }
  }
  long port_number = 0;
  if (!port.empty() && !ParseLong(port, 1, 65535, &port_number)) {
    return _("has a port that is not a number from 1 to 65535");
  }
  for (unsigned char c : path) {
    if (c <= ' ' || c >= 0x7f) return _("has a space or control character");
  }
  // A path is for a gateway or a proxy in front of the service. An empty
  // segment is most often a slip (a base ending in "/" joined to "/api"),
  // and servers disagree about what it means.
  if (path.find("//") != std::string_view::npos) {
    return _("has an empty path segment (//)");
  }
  if (!url.empty() && url.back() == '/') url.pop_back();
  return {};
}

void ReadCount(const SettingDefinition& row, const Found& found,
               const SettingSource& source, Settings& settings) {
  long value = 0;
  if (!ParseLong(found.value, row.min, row.max, &value)) {
    source.Fail(row,
                Format(_("must be a whole number from %s to %s"),
                       {std::to_string(row.min), std::to_string(row.max)}),
                found);
  }
  if (value < row.local_floor && !IsLocalBaseUrl(settings.base_url)) {
    std::string floor = std::to_string(row.local_floor);
    if (!row.floor_unit.empty()) floor += " " + std::string(row.floor_unit);
    // TRANSLATORS: the lowest value allowed elsewhere, with its unit.
    source.Fail(row,
                Format(_("may be below %s only for a service on this machine "
                         "(localhost, 127.0.0.0/8, [::1])"),
                       {floor}),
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
        // TRANSLATORS: the values allowed, as in "auto, sjis or utf-8".
        source.Fail(row, Format(_("must be %s"), {ChoicesInWords(row.choices)}),
                    found);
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
  return Format(_("must be exactly 32 lowercase hexadecimal characters (it "
                  "has %s characters)"),
                {std::to_string(value.size())});
}

// A home value longer than the field it fills, said as the command line's:
// `pattern` names the length and the most that fit, in its unit.
std::string TooLongForField(std::size_t length, std::size_t limit,
                            const char* pattern) {
  if (length <= limit) return {};
  return Format(pattern, {std::to_string(length), std::to_string(limit)});
}

std::string HomeSystemIdProblem(std::string& value) {
  // TRANSLATORS: the value's length, the most that fit.
  return TooLongForField(value.size(), kSystemIdLimit,
                         _("is %s characters long; at most %s fit"));
}

std::string HomeGeoProblem(std::string& value) {
  return TooLongForField(value.size(), kGeocodeLimit,
                         _("is %s characters long; at most %s fit"));
}

std::string HomeWordProblem(std::string& value) {
  // Three encoded characters per byte of UTF-8.
  const std::size_t encoded =
      EncodeSearchWord(value, TextEncoding::kUtf8).size();
  // TRANSLATORS: the value's length, the most that fit.
  return TooLongForField(encoded / 3, kPrefLimit / 3,
                         _("is %s bytes of UTF-8 long; at most %s fit"));
}

std::string BaseUrlProblem(std::string& value) {
  std::string problem = CheckBaseUrl(value);
  if (problem.empty()) return problem;
  // TRANSLATORS: what is wrong with the base address, a predicate.
  return Format(_("%s (like http://127.0.0.1:8080)"), {problem});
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
    const std::string line_text = std::to_string(line_number);
    std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
      // TRANSLATORS: the config file, the line number.
      throw RunError(kExitUsage,
                     Format(_("config file %s line %s: expected `key = value`"),
                            {file_name, line_text}));
    }
    std::string key(Trim(trimmed.substr(0, equals)));
    // The line may hold anything, the application key too, as in
    // `appkey: <key> = x`: a message names the key only when it is a plain
    // name, and the line number otherwise.
    if (!IsPlainKeyName(key)) {
      throw RunError(kExitUsage,
                     Format(_("config file %s line %s: malformed key (a key is "
                              "lowercase letters and _, as in `base_url = "
                              "http://127.0.0.1:8080`)"),
                            {file_name, line_text}));
    }
    bool known = false;
    for (const SettingDefinition& row : SettingTable()) known |= key == row.key;
    if (!known) {
      // TRANSLATORS: the config file, the line number, the key, the keys
      // there are.
      throw RunError(kExitUsage,
                     Format(_("config file %s line %s: unknown key '%s' "
                              "(known: %s)"),
                            {file_name, line_text, key, KnownKeys()}));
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

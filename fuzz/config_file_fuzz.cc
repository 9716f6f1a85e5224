// ParseConfigFile on any file contents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "fuzz_check.h"
#include "config/setting_table.h"
#include "config/settings.h"

// Feeds arbitrary bytes to the config parser and aborts when the result breaks a property. A run
// ends in one of two ways: a RunError, whose status and message are examined before returning, or
// a list of entries, each compared with SettingTable and with the entry before it. The file name
// is a fixed string, so the messages can be searched for it. Other exception types are not caught
// here and end the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace toshokan;
  const std::string_view text = fuzz::AsText(data, size);
  const std::string file_name = "/home/user/.config/toshokan/config";
  std::vector<ConfigEntry> entries;
  try {
    entries = ParseConfigFile(text, file_name);
  } catch (const RunError& error) {
    const std::string_view message = error.what();
    fuzz::Check(error.status() == kExitUsage,
                "a config-file error is a setting error");
    fuzz::Check(message.find(file_name + " line ") != std::string_view::npos,
                "a config-file error names the file and the line");
    fuzz::Check(message.find('\n') == std::string_view::npos,
                "a config-file error is one line");
    // Past the file name, a message holds only its own words and, quoted,
    // a key that is a plain name: never other text of the line.
    const std::string_view after = message.substr(message.find(" line ") + 6);
    // The fixed file name holds no " line " itself and the check above proved one is present, so
    // this text starts just past those six characters.
    for (char c : after) {
      fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f &&
                      static_cast<unsigned char>(c) < 0x80,
                  "a config-file error shows no byte of the line but a plain key");
    }
    const std::size_t quote = after.find('\'');
    if (quote != std::string_view::npos) {
      const std::size_t close = after.find('\'', quote + 1);
      // Without this, a missing close would be npos and the key would run on to the end of the
      // message.
      fuzz::Check(close != std::string_view::npos, "a quoted key is closed");
      const std::string_view key = after.substr(quote + 1, close - quote - 1);
      fuzz::Check(!key.empty() && key.size() <= 40 &&
                      key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") ==
                          std::string_view::npos,
                  "a key shown is a plain name");
    }
    return 0;
  }
  int previous_line = 0;
  for (const ConfigEntry& entry : entries) {
    bool known = false;
    for (const SettingDefinition& setting : SettingTable()) {
      known |= entry.key == setting.key;
    }
    fuzz::Check(known, "every entry has a known key");
    // Starting from 0, the strict comparison also demands line numbers of at least 1 and one entry
    // per line at most: 3 after 3 fails.
    fuzz::Check(entry.line > previous_line, "entries come in line order");
    previous_line = entry.line;
    fuzz::Check(entry.value.find('\n') == std::string::npos,
                "a value stays on its line");
    // The empty test must come first, since front() and back() need at least one character.
    fuzz::Check(entry.value.empty() || (entry.value.front() != ' ' &&
                                        entry.value.back() != ' '),
                "a value is trimmed");
    fuzz::Check(entry.key.rfind("\xef\xbb\xbf", 0) != 0,
                "a byte-order mark is no part of a key");
  }
  return 0;
}

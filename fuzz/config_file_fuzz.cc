// ParseConfigFile on any file contents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "fuzz_check.h"
#include "run/settings.h"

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
    return 0;
  }
  constexpr std::string_view kKnown[] = {
      "appkey",           "base_url",          "poll_interval_ms",
      "console_encoding", "connect_timeout_s", "stall_timeout_s",
      "max_answer_mb"};
  int previous_line = 0;
  for (const ConfigEntry& entry : entries) {
    bool known = false;
    for (std::string_view key : kKnown) known |= entry.key == key;
    fuzz::Check(known, "every entry has a known key");
    fuzz::Check(entry.line > previous_line, "entries come in line order");
    previous_line = entry.line;
    fuzz::Check(entry.value.find('\n') == std::string::npos,
                "a value stays on its line");
    fuzz::Check(entry.value.empty() || (entry.value.front() != ' ' &&
                                        entry.value.back() != ' '),
                "a value is trimmed");
  }
  return 0;
}

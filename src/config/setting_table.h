#ifndef TOSHOKAN_CONFIG_SETTING_TABLE_H_
#define TOSHOKAN_CONFIG_SETTING_TABLE_H_

#include <span>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace toshokan {

/// What a setting's value is, and so how it is read.
enum class SettingType {
  kText,   // any text, checked by `check` where there is one
  kCount,  // a whole number from `min` to `max`
  kChoice, // one of `choices`
};

/// One setting, defined here once: LoadSettings, the config file's keys,
/// the settings part of --help, the manual page's ENVIRONMENT and
/// doc/config.example are all made from these rows.
struct SettingDefinition {
  std::string_view env;   // "TOSHOKAN_POLL_INTERVAL_MS"
  std::string_view key;   // "poll_interval_ms", in the config file
  std::string_view what;  // "poll interval", as messages name it
  SettingType type = SettingType::kText;
  bool required = false;
  /// The value a run takes when the setting is not given, as it is written
  /// ("10000", "auto"); empty when there is none to show.
  std::string_view fallback;
  long min = 0;  // kCount
  long max = 0;
  /// kCount: lower values only for a service on this machine (0: no floor),
  /// and the unit the refusal names after the floor (may be empty).
  long local_floor = 0;
  std::string_view floor_unit;
  std::span<const std::string_view> choices;  // kChoice
  /// kText: the problem with a value (and the value made canonical), or
  /// empty when it is good.
  std::string (*check)(std::string& value) = nullptr;
  /// Where the value goes: one of these, by type.
  std::string Settings::*text = nullptr;
  long Settings::*count = nullptr;
  void (*choose)(Settings&, std::size_t index) = nullptr;
  /// For --help, '\n' between lines; "{default}" stands for `fallback`.
  std::string_view help;
  /// The manual page's paragraph (roff) under the variable's tag; may hold
  /// "{default}".
  std::string_view manual;
  /// doc/config.example: the comment above the key, '\n' between lines,
  /// and the value shown (`fallback` when empty).
  std::string_view example_comment;
  std::string_view example;
};

/// Every setting, in the order --help lists them.
std::span<const SettingDefinition> SettingTable();

/// `text` with every "{default}" replaced by the row's fallback.
std::string WithDefault(std::string_view text, const SettingDefinition& row);

/// The settings part of --help, rendered from the table.
std::string SettingsHelp();

/// `choices` as a sentence says them: "auto, always or never".
std::string ChoicesInWords(std::span<const std::string_view> choices);

/// The checks of the two required settings (in settings.cc): the problem,
/// or empty. The base address loses one trailing '/'.
std::string AppKeyProblem(std::string& value);
std::string BaseUrlProblem(std::string& value);

/// The checks of the home values (in settings.cc): the limits the same
/// values have on the command line.
std::string HomeSystemIdProblem(std::string& value);
std::string HomeGeoProblem(std::string& value);
std::string HomeWordProblem(std::string& value);

}  // namespace toshokan

#endif  // TOSHOKAN_CONFIG_SETTING_TABLE_H_

#ifndef TOSHOKAN_CLI_OPTIONS_H_
#define TOSHOKAN_CLI_OPTIONS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

/// Whether an option takes a value after '='.
enum class OptionValue { kNone, kRequired, kOptional };

/// One option of the command. Every option is defined here once: the
/// parser, --help, the unknown-option suggestions and the checks of the
/// manual page and the completions all read this table.
struct OptionDefinition {
  std::string_view name;        // "--near"
  OptionValue value;            // what may follow "="
  std::string_view value_name;  // "N", shown as --near=N
  /// One or more lines for --help, without indentation; '\n' between lines.
  std::string_view help;
};

/// Every option, in the order --help lists them.
std::span<const OptionDefinition> OptionTable();

enum class ColorChoice { kAuto, kAlways, kNever };

/// The options that stand as whole arguments, and the arguments left for
/// the keyword search.
struct RunOptions {
  int near = 0;         // --near=N: check the systems of the N nearest libraries
  bool json = false;    // --json: one JSON document on stdout
  bool brief = false;   // --brief: per book, where it can be borrowed now
  bool systems = false; // --systems: the library systems, one request only
  ColorChoice color = ColorChoice::kAuto;     // --color=WHEN
  std::optional<std::string> isbn_file;       // --isbn-file=FILE ("-": stdin)
  int watch_minutes = 0;  // --watch[=MINUTES]; 0 without --watch
  /// The program name and every argument that is no option, in order.
  std::vector<const char*> arguments;

  int argc() const { return static_cast<int>(arguments.size()); }
  const char* const* argv() const { return arguments.data(); }
};

inline constexpr int kNearMin = 1;
inline constexpr int kNearMax = 20;
inline constexpr int kWatchMinutesMin = 10;
inline constexpr int kWatchMinutesMax = 1440;
inline constexpr int kWatchMinutesDefault = 60;

/// Takes the options (each the whole argument, or NAME=VALUE for those with
/// a value) out of the arguments; a later one replaces an earlier one. What
/// is left is read by keyword as it always was, so a run with only options
/// prints the usage hint like a run without arguments. Throws
/// RunError(kExitUsage) for an argument that begins with '-' and is neither
/// an option nor a keyword argument (naming the nearest option), for a bad
/// value, and for options that do not go together.
RunOptions TakeRunOptions(int argc, const char* const* argv);

/// The option nearest `argument` (its part before any '='), within two
/// edits; empty when none is that near, and for "--".
std::string_view NearestOption(std::string_view argument);

/// The options part of --help, rendered from the table.
std::string OptionsHelp();

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_OPTIONS_H_

#ifndef TOSHOKAN_CLI_OPTIONS_H_
#define TOSHOKAN_CLI_OPTIONS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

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
  bool plan = false;      // --plan: the fewest libraries to go to
  std::optional<std::string> dir;  // --dir=DIR: where the run's files go
  bool all_systems = false;  // --all-systems: every system of the prefecture
  /// Whether an argument gives systemid: the settings' home systems and
  /// nearest count are then set aside.
  bool systemid_given = false;
  /// The program name and every argument that is no option, in order.
  std::vector<const char*> arguments;

  int argc() const { return static_cast<int>(arguments.size()); }
  const char* const* argv() const { return arguments.data(); }
};

/// Where an option's value is written.
enum class OptionValue {
  kNone,      // --json; --json=x is no option
  kRequired,  // --near=N
  kOptional,  // --watch or --watch=MINUTES; the bare form means `bare`
};

/// What an option's value is, and so how it is read and completed.
enum class ValueType {
  kFlag,    // no value
  kCount,   // a whole number from `min` to `max`
  kChoice,  // one of `choices`
  kText,    // any text but the empty one
  kFile,    // a file name (or - for stdin): text that completes as a file
};

/// A value as it was read, for an option's setter.
struct TakenValue {
  int count = 0;           // kCount
  std::size_t choice = 0;  // kChoice: the index into `choices`
  std::string_view text;   // kText, kFile; the value as given for every type
};

/// Two things that do not go together. `other` is an option's name, or a
/// keyword ("systemid") for an argument that fills that keyword.
struct OptionConflict {
  std::string_view other;
  std::string_view message;  // the whole usage error
};

/// One option of the command, defined here once: the parser, --help, the
/// unknown-option suggestions, the manual page's OPTIONS and the shell
/// completions are all made from these rows.
struct OptionDefinition {
  std::string_view name;        // "--near"
  std::string_view short_name;  // "-h", shown and taken with --help
  OptionValue value = OptionValue::kNone;
  ValueType type = ValueType::kFlag;
  std::string_view value_name;  // "N", shown as --near=N
  int min = 0;                  // kCount
  int max = 0;
  std::span<const std::string_view> choices;  // kChoice
  std::string_view bare;        // kOptional: the value of the bare form
  /// kRequired: the value may also be the next argument (--near 3), which
  /// is then no keyword argument.
  bool value_may_follow = false;
  /// How a wrong value is said, after the name: "needs the number of
  /// nearest libraries" (kCount: ", from MIN to MAX, as NAME=VALUE; not
  /// ..." follows), "needs a file name, or - for stdin" (kText, kFile:
  /// for an empty value).
  std::string_view wrong_value;
  /// Puts the value into the options; null for the options answered before
  /// any other is taken (--help, --version).
  void (*set)(RunOptions&, const TakenValue&) = nullptr;
  std::span<const OptionConflict> conflicts;
  /// For --help, without indentation; '\n' between lines.
  std::string_view help;
  /// One line for the shell completions, and what they say of the value.
  std::string_view summary;
  std::string_view value_summary;
  /// The manual page's paragraph (roff) under the option's tag.
  std::string_view manual;
};

/// Every option, in the order --help lists them.
std::span<const OptionDefinition> OptionTable();

inline constexpr int kNearMin = 1;
inline constexpr int kNearMax = 20;
inline constexpr int kWatchMinutesMin = 10;
inline constexpr int kWatchMinutesMax = 1440;
inline constexpr int kWatchMinutesDefault = 60;

/// Takes the options (each the whole argument, or NAME=VALUE for those with
/// a value, or NAME VALUE for those whose value may follow) out of the
/// arguments; a later one replaces an earlier one; after "--" every argument
/// is a keyword argument. What
/// is left is read by keyword as it always was, so a run with only options
/// prints the usage hint like a run without arguments. Throws
/// RunError(kExitUsage) for an argument that begins with '-' and is neither
/// an option nor a keyword argument (naming the nearest option), for a bad
/// value, and for options that do not go together.
RunOptions TakeRunOptions(int argc, const char* const* argv);

/// The option nearest `argument` (its part before any '='), within two
/// edits; empty when none is that near.
std::string_view NearestOption(std::string_view argument);

/// The options part of --help, rendered from the table.
std::string OptionsHelp();

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_OPTIONS_H_

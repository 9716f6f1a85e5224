#include "cli/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "base/edit_distance.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "config/setting_table.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

// In order of priority, as the keyword search reads them: an argument
// holding several fills the first only.
constexpr std::array<std::string_view, 4> kKeywords = {"word", "isbn", "geo",
                                                       "systemid"};

// The keyword the keyword search gives `argument` to, or nothing.
std::optional<std::string_view> KeywordClaiming(std::string_view argument) {
  for (std::string_view keyword : kKeywords) {
    if (argument.find(keyword) != std::string_view::npos) return keyword;
  }
  return std::nullopt;
}

struct KeywordArgument {
  std::string_view keyword;
  std::string_view value;
};

// The keyword the keyword search gives `argument` to and the value it takes
// from it, or nothing when no keyword is in it.
std::optional<KeywordArgument> KeywordOf(std::string_view argument) {
  std::optional<std::string_view> keyword = KeywordClaiming(argument);
  if (!keyword) return std::nullopt;
  std::string_view value =
      argument.substr(argument.find(*keyword) + keyword->size());
  if (value.starts_with('=')) value.remove_prefix(1);  // KEY=VALUE
  return KeywordArgument{*keyword, value};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `value` could be what `keyword` takes. An argument that begins
// with '-' is a keyword argument only then (--isbn4334926940); otherwise it
// is a slip of an option whose name holds a keyword (--isbnfile=l.txt would
// send "file=l.txt" as the ISBN list, --geocode=… "code=…" as the point).
bool CouldBeValueOf(std::string_view keyword, std::string_view value) {
  auto all = [value](auto allowed) {
    return std::all_of(value.begin(), value.end(), allowed);
  };
  if (keyword == "isbn") {
    return all([](char c) { return IsDigit(c) || c == 'X' || c == '-' || c == ' ' || c == ','; });
  }
  if (keyword == "geo") {
    return std::count(value.begin(), value.end(), ',') <= 1 &&
           all([](char c) { return IsDigit(c) || c == '.' || c == '-' || c == '+' || c == ','; });
  }
  if (keyword == "systemid") {
    return all([](char c) {
      return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == ',' || c == ' ';
    });
  }
  return true;  // a search word may be any text
}

[[noreturn]] void UnknownOption(std::string_view argument) {
  const std::string shown = PrintableLine(argument);
  std::string_view nearest = NearestOption(argument);
  if (!nearest.empty()) {
    // TRANSLATORS: the argument as typed, the option nearest it.
    throw RunError(kExitUsage, Format(_("unknown option %s (did you mean %s?)"),
                                      {shown, nearest}));
  }
  throw RunError(kExitUsage,
                 Format(_("unknown option %s (toshokan --help lists the options)"),
                        {shown}));
}

// A whole number from `min` to `max`, else nothing.
std::optional<int> ParseCount(std::string_view value, int min, int max) {
  int count = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, count);
  if (value.empty() || ec != std::errc() || ptr != end || count < min ||
      count > max) {
    return std::nullopt;
  }
  return count;
}

const OptionDefinition* FindOption(std::string_view name) {
  for (const OptionDefinition& option : OptionTable()) {
    if (option.name == name || (!option.short_name.empty() &&
                                option.short_name == name)) {
      return &option;
    }
  }
  return nullptr;
}

// `option`'s value read from `value` (`argument` is the whole argument, for
// messages); a wrong one throws the usage error its row says.
TakenValue ReadValue(const OptionDefinition& option, std::string_view value,
                     std::string_view argument) {
  const std::string name(option.name);
  TakenValue taken;
  taken.text = value;
  switch (option.type) {
    case ValueType::kFlag:
      break;
    case ValueType::kCount: {
      std::optional<int> count = ParseCount(value, option.min, option.max);
      if (!count) {
        // TRANSLATORS: the option, what its value is (a predicate: "needs
        // the number of ..."), the lowest and highest value, the option
        // with its value's name (--near=N), the argument as typed.
        throw RunError(
            kExitUsage,
            Format(_("%s %s, from %s to %s, as %s; not \"%s\""),
                   {name, _(option.wrong_value.data()), std::to_string(option.min),
                    std::to_string(option.max),
                    name + "=" + std::string(option.value_name),
                    PrintableLine(argument)}));
      }
      taken.count = *count;
      break;
    }
    case ValueType::kChoice: {
      auto it = std::find(option.choices.begin(), option.choices.end(), value);
      if (it == option.choices.end()) {
        // TRANSLATORS: the option, its values ("auto, always or never"),
        // the argument as typed.
        throw RunError(kExitUsage, Format(_("%s takes %s; not \"%s\""),
                                          {name, ChoicesInWords(option.choices),
                                           PrintableLine(argument)}));
      }
      taken.choice = static_cast<std::size_t>(it - option.choices.begin());
      break;
    }
    case ValueType::kText:
    case ValueType::kFile:
      if (value.empty()) {
        // TRANSLATORS: the option, what it needs (a predicate), the option
        // with its value's name (--isbn-file=FILE).
        throw RunError(kExitUsage,
                       Format(_("%s %s, as %s"),
                              {name, _(option.wrong_value.data()),
                               name + "=" + std::string(option.value_name)}));
      }
      break;
  }
  return taken;
}

// The value `option` takes from `argument`, or throws when the form is
// wrong: a value where none is taken, or none where one is needed.
std::string_view ValueOf(const OptionDefinition& option,
                         std::string_view argument, std::size_t name_size) {
  const bool has_value = name_size < argument.size();
  if (has_value) {
    if (option.value == OptionValue::kNone) UnknownOption(argument);
    return argument.substr(name_size + 1);
  }
  switch (option.value) {
    case OptionValue::kNone:
      return {};
    case OptionValue::kOptional:
      return option.bare;
    case OptionValue::kRequired:
      break;
  }
  // A missing count is said the way a wrong count would be.
  if (option.type == ValueType::kCount) return {};
  // TRANSLATORS: the option, then the option with its value's name.
  throw RunError(kExitUsage,
                 Format(_("%s needs a value, as %s"),
                        {option.name, std::string(option.name) + "=" +
                                          std::string(option.value_name)}));
}

// Whether `conflict.other` was given: an option among `given` (indexed as
// the table), or an argument that fills that keyword among `arguments`.
bool WasGiven(const OptionConflict& conflict, const std::vector<bool>& given,
              const std::vector<const char*>& arguments) {
  if (conflict.other.starts_with('-')) {
    const OptionDefinition* other = FindOption(conflict.other);
    return other && given[static_cast<std::size_t>(other - OptionTable().data())];
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (KeywordClaiming(arguments[i]) == conflict.other) return true;
  }
  return false;
}

void RefuseConflicts(const std::vector<bool>& given,
                     const std::vector<const char*>& arguments) {
  std::span<const OptionDefinition> table = OptionTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!given[i]) continue;
    for (const OptionConflict& conflict : table[i].conflicts) {
      if (WasGiven(conflict, given, arguments)) {
        throw RunError(kExitUsage, _(conflict.message.data()));
      }
    }
  }
}

}  // namespace

std::string_view NearestOption(std::string_view argument) {
  std::string_view name = argument.substr(0, argument.find('='));
  // "--" ends the options in other commands: it is no slip of one.
  if (name == "--") return {};
  std::string_view nearest;
  std::size_t best = 3;
  for (const OptionDefinition& option : OptionTable()) {
    for (std::string_view candidate : {option.short_name, option.name}) {
      if (candidate.empty()) continue;
      std::size_t distance = EditDistance(name, candidate);
      if (distance < best) {
        best = distance;
        nearest = candidate;
      }
    }
  }
  return nearest;
}

std::string OptionsHelp() {
  std::string text;
  constexpr std::size_t kColumn = 21;  // where the help begins
  for (const OptionDefinition& option : OptionTable()) {
    std::string shown;
    if (!option.short_name.empty()) shown = std::string(option.short_name) + ", ";
    shown += option.name;
    if (option.value == OptionValue::kRequired) {
      shown.append("=").append(option.value_name);
    } else if (option.value == OptionValue::kOptional) {
      shown.append("[=").append(option.value_name).append("]");
    }
    std::string line = "  " + shown;
    line.resize(std::max(kColumn, line.size() + 1), ' ');
    std::string_view help = _(option.help.data());
    while (true) {
      std::size_t end = help.find('\n');
      text += line + std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      line.assign(kColumn, ' ');
    }
  }
  return text;
}

RunOptions TakeRunOptions(int argc, const char* const* argv) {
  RunOptions options;
  if (argc > 0) options.arguments.push_back(argv[0]);
  std::vector<bool> given(OptionTable().size());
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (options_ended) {
      options.arguments.push_back(argv[i]);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const std::size_t name_size = std::min(argument.find('='), argument.size());
    const OptionDefinition* option = FindOption(argument.substr(0, name_size));
    // The value as its own argument, as other commands take it; a message
    // shows the two as they were typed.
    std::string typed;
    if (option && option->value_may_follow && name_size == argument.size() &&
        i + 1 < argc) {
      const std::string_view next(argv[++i]);
      typed = std::string(argument) + " " + std::string(next);
      const TakenValue taken = ReadValue(*option, next, typed);
      given[static_cast<std::size_t>(option - OptionTable().data())] = true;
      if (option->set) option->set(options, taken);
      continue;
    }
    if (option == nullptr) {
      // A keyword argument may begin with '-' (--isbn4334926940) when what
      // follows its keyword could be its value.
      if (argument.starts_with("-")) {
        const std::optional<KeywordArgument> keyword = KeywordOf(argument);
        if (!keyword || !CouldBeValueOf(keyword->keyword, keyword->value)) {
          UnknownOption(argument);
        }
      }
      options.arguments.push_back(argv[i]);
      continue;
    }
    const std::string_view value = ValueOf(*option, argument, name_size);
    const TakenValue taken = ReadValue(*option, value, argument);
    given[static_cast<std::size_t>(option - OptionTable().data())] = true;
    // --help, -h and --version are answered before any option is taken.
    if (option->set) option->set(options, taken);
  }
  RefuseConflicts(given, options.arguments);
  for (std::size_t i = 1; i < options.arguments.size(); ++i) {
    options.systemid_given = options.systemid_given ||
                             KeywordClaiming(options.arguments[i]) == "systemid";
  }
  return options;
}

}  // namespace toshokan

#include "cli/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

constexpr OptionDefinition kOptions[] = {
    {"--near", OptionValue::kRequired, "N",
     "check the systems of the N libraries nearest the point\n"
     "(1 to 20), not with systemid"},
    {"--json", OptionValue::kNone, "",
     "print the result as one JSON document (UTF-8)"},
    {"--brief", OptionValue::kNone, "",
     "per book, where it can be borrowed now, nearest first;\n"
     "not with --json"},
    {"--systems", OptionValue::kNone, "",
     "list the library systems of the prefecture (with\n"
     "--near: of the nearest libraries) and their ids"},
    {"--color", OptionValue::kRequired, "WHEN",
     "colour the status words: auto (on a terminal, unless\n"
     "NO_COLOR is set), always or never"},
    {"--isbn-file", OptionValue::kRequired, "FILE",
     "also check the ISBNs of a reading list (one a line, or\n"
     "a CSV export with an ISBN column; - for stdin): up to\n"
     "1000 books, in as few checks as fit, polled together"},
    {"--watch", OptionValue::kOptional, "MINUTES",
     "check again every MINUTES (10 to 1440, default 60)\n"
     "until a book can be borrowed, then exit 0; a line for\n"
     "each change (--json: a document each round)"},
    {"-h", OptionValue::kNone, "", ""},  // shown with the next
    {"--help", OptionValue::kNone, "", "print this help"},
    {"--version", OptionValue::kNone, "", "print the version"},
};

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Whether the keyword search gives this argument to systemid: it must hold
// "systemid" and none of the keywords that come first.
bool IsSystemIdArgument(std::string_view argument) {
  return Contains(argument, "systemid") && !Contains(argument, "word") &&
         !Contains(argument, "isbn") && !Contains(argument, "geo");
}

struct KeywordArgument {
  std::string_view keyword;
  std::string_view value;
};

// The keyword the keyword search gives `argument` to and the value it takes
// from it, or nothing when no keyword is in it.
std::optional<KeywordArgument> KeywordOf(std::string_view argument) {
  constexpr std::array<std::string_view, 4> kKeywords = {"word", "isbn", "geo",
                                                         "systemid"};
  for (std::string_view keyword : kKeywords) {
    std::size_t at = argument.find(keyword);
    if (at != std::string_view::npos) {
      std::string_view value = argument.substr(at + keyword.size());
      if (value.starts_with('=')) value.remove_prefix(1);  // KEY=VALUE
      return KeywordArgument{keyword, value};
    }
  }
  return std::nullopt;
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

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

[[noreturn]] void UnknownOption(std::string_view argument) {
  std::string line = "unknown option " + PrintableLine(argument);
  std::string_view nearest = NearestOption(argument);
  if (!nearest.empty()) {
    line += " (did you mean " + std::string(nearest) + "?)";
  } else {
    line += " (toshokan --help lists the options)";
  }
  throw RunError(kExitUsage, line);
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

}  // namespace

std::span<const OptionDefinition> OptionTable() { return kOptions; }

std::string_view NearestOption(std::string_view argument) {
  std::string_view name = argument.substr(0, argument.find('='));
  // "--" ends the options in other commands: it is no slip of one.
  if (name == "--") return {};
  std::string_view nearest;
  std::size_t best = 3;
  for (const OptionDefinition& option : kOptions) {
    std::size_t distance = EditDistance(name, option.name);
    if (distance < best) {
      best = distance;
      nearest = option.name;
    }
  }
  return nearest;
}

std::string OptionsHelp() {
  std::string text;
  constexpr std::size_t kColumn = 21;  // where the help begins
  std::string aliases;
  for (const OptionDefinition& option : kOptions) {
    if (option.help.empty()) {
      aliases += std::string(option.name) + ", ";
      continue;
    }
    std::string shown = aliases + std::string(option.name);
    aliases.clear();
    if (option.value == OptionValue::kRequired) {
      shown.append("=").append(option.value_name);
    } else if (option.value == OptionValue::kOptional) {
      shown.append("[=").append(option.value_name).append("]");
    }
    std::string line = "  " + shown;
    line.resize(std::max(kColumn, line.size() + 1), ' ');
    std::string_view help = option.help;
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
  bool systemid_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    const std::string_view name = argument.substr(0, argument.find('='));
    const bool has_value = name.size() < argument.size();
    const std::string_view value =
        has_value ? argument.substr(name.size() + 1) : std::string_view();
    const OptionDefinition* option = nullptr;
    for (const OptionDefinition& candidate : kOptions) {
      if (candidate.name == name) option = &candidate;
    }
    // An option is the whole argument: a name, with its value after '='
    // where it takes one.
    if (option && ((option->value == OptionValue::kNone && has_value) ||
                   (option->value == OptionValue::kRequired && !has_value))) {
      if (option->name == "--near") {
        // Said the way the count itself would be.
      } else if (option->value == OptionValue::kRequired) {
        throw RunError(kExitUsage, std::string(option->name) + " needs a value, as " +
                                       std::string(option->name) + "=" +
                                       std::string(option->value_name));
      } else {
        UnknownOption(argument);
      }
    }
    if (option == nullptr) {
      if (argument.starts_with("-")) {
        const std::optional<KeywordArgument> keyword = KeywordOf(argument);
        if (!keyword || !CouldBeValueOf(keyword->keyword, keyword->value)) {
          UnknownOption(argument);
        }
      }
      systemid_given = systemid_given || IsSystemIdArgument(argument);
      options.arguments.push_back(argv[i]);
      continue;
    }
    if (name == "--json") {
      options.json = true;
    } else if (name == "--brief") {
      options.brief = true;
    } else if (name == "--systems") {
      options.systems = true;
    } else if (name == "--near") {
      std::optional<int> count = ParseCount(value, kNearMin, kNearMax);
      if (!count) {
        throw RunError(kExitUsage,
                       "--near needs the number of nearest libraries, from " +
                           std::to_string(kNearMin) + " to " +
                           std::to_string(kNearMax) + ", as --near=N; not \"" +
                           PrintableLine(argument) + "\"");
      }
      options.near = *count;
    } else if (name == "--color") {
      if (value == "auto") {
        options.color = ColorChoice::kAuto;
      } else if (value == "always") {
        options.color = ColorChoice::kAlways;
      } else if (value == "never") {
        options.color = ColorChoice::kNever;
      } else {
        throw RunError(kExitUsage,
                       "--color takes auto, always or never; not \"" +
                           PrintableLine(argument) + "\"");
      }
    } else if (name == "--isbn-file") {
      if (value.empty()) {
        throw RunError(kExitUsage,
                       "--isbn-file needs a file name, or - for stdin, as "
                       "--isbn-file=FILE");
      }
      options.isbn_file = std::string(value);
    } else if (name == "--watch") {
      std::optional<int> minutes =
          has_value ? ParseCount(value, kWatchMinutesMin, kWatchMinutesMax)
                    : std::optional<int>(kWatchMinutesDefault);
      if (!minutes) {
        throw RunError(kExitUsage,
                       "--watch takes the minutes between checks, from " +
                           std::to_string(kWatchMinutesMin) + " to " +
                           std::to_string(kWatchMinutesMax) +
                           ", as --watch=MINUTES; not \"" +
                           PrintableLine(argument) + "\"");
      }
      options.watch_minutes = *minutes;
    }
    // --help, -h and --version are answered before any option is taken.
  }
  if (options.near != 0 && systemid_given) {
    throw RunError(kExitUsage,
                   "--near chooses the library systems from the libraries "
                   "near the point; give it without a systemid argument");
  }
  if (options.brief && options.json) {
    throw RunError(kExitUsage,
                   "--brief and --json are two forms of the same answer; "
                   "give one of them");
  }
  if (options.systems && options.isbn_file) {
    throw RunError(kExitUsage,
                   "--systems checks no book; give it without --isbn-file");
  }
  if (options.systems && options.watch_minutes != 0) {
    throw RunError(kExitUsage,
                   "--systems checks no book; give it without --watch");
  }
  if (options.systems && options.brief) {
    throw RunError(kExitUsage,
                   "--systems prints its own list; give it without --brief");
  }
  return options;
}

}  // namespace toshokan

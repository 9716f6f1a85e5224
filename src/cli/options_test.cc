#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_error.h"

namespace toshokan {
namespace {

RunOptions Take(std::vector<const char*> args) {
  args.insert(args.begin(), "toshokan");
  return TakeRunOptions(static_cast<int>(args.size()), args.data());
}

std::string Left(const RunOptions& options) {
  std::string left;
  for (const char* argument : options.arguments) left += std::string(argument) + " ";
  return left;
}

TEST(TakeRunOptionsTest, OptionsAreTakenOutTheRestStays) {
  struct Case {
    std::vector<const char*> args;
    int near;
    bool json;
    const char* left;
  } cases[] = {
      {{}, 0, false, "toshokan "},
      {{"--json"}, 0, true, "toshokan "},
      {{"--near=1"}, 1, false, "toshokan "},
      {{"isbn4334926940", "--near=20", "--json", "wordx"}, 20, true,
       "toshokan isbn4334926940 wordx "},
      {{"--near=3", "--near=05"}, 5, false, "toshokan "},  // the last counts
      // Only the whole argument is an option; anything else is read by
      // keyword as always, also when it begins with '-'.
      {{"x--json", "--isbn4334926940", "--wordabc", "-geocode"}, 0, false,
       "toshokan x--json --isbn4334926940 --wordabc -geocode "},
      // systemid inside an argument another keyword claims first.
      {{"--near=2", "isbn1,systemid", "geosystemid"}, 2, false,
       "toshokan isbn1,systemid geosystemid "},
  };
  for (const Case& c : cases) {
    RunOptions options = Take(c.args);
    EXPECT_EQ(options.near, c.near) << Left(options);
    EXPECT_EQ(options.json, c.json) << Left(options);
    EXPECT_EQ(Left(options), c.left);
    EXPECT_EQ(options.argc(), static_cast<int>(options.arguments.size()));
  }
}

TEST(TakeRunOptionsTest, UsageErrors) {
  const std::vector<std::vector<const char*>> cases = {
      {"--near"},
      {"--near="},
      {"--near=0"},
      {"--near=21"},
      {"--near=-1"},
      {"--near=+3"},
      {"--near=3x"},
      {"--near= 3"},
      {"--near=99999999999999999999"},
      {"--near=3", "systemidTokyo_Setagaya"},
      {"systemid", "--near=3"},  // even with an empty value
      {"--systemidA", "--near=1"},
  };
  for (const auto& args : cases) {
    try {
      Take(args);
      ADD_FAILURE() << "no error for " << args.front();
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), kExitUsage) << args.front();
    }
  }
}

TEST(TakeRunOptionsTest, TheNewOptionsAndTheirValues) {
  RunOptions options = Take({"--brief", "--color=never", "--isbn-file=-",
                             "--watch", "isbn4334926940"});
  EXPECT_TRUE(options.brief);
  EXPECT_EQ(options.color, ColorChoice::kNever);
  EXPECT_EQ(options.isbn_file, "-");
  EXPECT_EQ(options.watch_minutes, kWatchMinutesDefault);
  EXPECT_EQ(Left(options), "toshokan isbn4334926940 ");
  EXPECT_EQ(Take({"--watch=10"}).watch_minutes, 10);
  EXPECT_EQ(Take({"--watch=1440"}).watch_minutes, 1440);
  EXPECT_EQ(Take({"--color=always"}).color, ColorChoice::kAlways);
  EXPECT_TRUE(Take({"--systems", "--near=2"}).systems);
}

// The habits of other commands: a value as the next argument for the options
// that name a thing, a bare --color, and "--" before keyword arguments only.
TEST(TakeRunOptionsTest, CommandLineHabits) {
  RunOptions options = Take({"--near", "3", "--isbn-file", "books.csv",
                             "isbn4334926940"});
  EXPECT_EQ(options.near, 3);
  EXPECT_EQ(options.isbn_file, "books.csv");
  EXPECT_EQ(Left(options), "toshokan isbn4334926940 ");
  // The value is not searched for a keyword.
  EXPECT_EQ(Take({"--isbn-file", "wordlist.txt"}).isbn_file, "wordlist.txt");
  EXPECT_EQ(Left(Take({"--isbn-file", "wordlist.txt"})), "toshokan ");
  EXPECT_EQ(Take({"--color"}).color, ColorChoice::kAlways);
  EXPECT_EQ(Take({"--watch", "30"}).watch_minutes, kWatchMinutesDefault);
  EXPECT_EQ(Left(Take({"--watch", "30"})), "toshokan 30 ");
  RunOptions ended = Take({"--json", "--", "-wordx", "--near=3", "--"});
  EXPECT_TRUE(ended.json);
  EXPECT_EQ(ended.near, 0);
  EXPECT_EQ(Left(ended), "toshokan -wordx --near=3 -- ");
  EXPECT_TRUE(Take({"--", "systemidA_B"}).systemid_given);
  EXPECT_TRUE(Take({"--all-systems", "isbn4334926940"}).all_systems);
  try {
    Take({"--near", "30"});
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_NE(std::string(error.what()).find("not \"--near 30\""),
              std::string::npos)
        << error.what();
  }
}

// Every argument that begins with '-' and is neither an option nor a keyword
// argument is refused, with the nearest option when one is near.
TEST(TakeRunOptionsTest, UnknownOptionsAreRefusedWithASuggestion) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"--jsno"}, "unknown option --jsno (did you mean --json?)"},
      {{"isbn1", "-n", "3"}, "unknown option -n (did you mean -h?)"},
      {{"--help=all"}, "unknown option --help=all (did you mean --help?)"},
      {{"--isbn-flie=x"},
       "unknown option --isbn-flie=x (did you mean --isbn-file?)"},
      {{"--json=yes"}, "unknown option --json=yes (did you mean --json?)"},
      {{"--Near=3"}, "unknown option --Near=3 (did you mean --near?)"},
      {{"--frobnicate"},
       "unknown option --frobnicate (toshokan --help lists the options)"},
      {{"-"}, "unknown option - (did you mean -h?)"},
      {{"--watch=9"}, nullptr},
      {{"--watch=1441"}, nullptr},
      {{"--watch="}, nullptr},
      {{"--color=blue"}, nullptr},
      {{"--all-systems", "systemidTokyo_Setagaya"}, nullptr},
      {{"--all-systems", "--near=2"}, nullptr},
      {{"--systems", "--all-systems"}, nullptr},
      {{"--isbn-file"}, nullptr},
      {{"--isbn-file="}, nullptr},
      {{"--brief", "--json"}, nullptr},
      {{"--systems", "--isbn-file=x"}, nullptr},
      {{"--systems", "--watch"}, nullptr},
  };
  for (const Case& c : cases) {
    try {
      Take(c.args);
      ADD_FAILURE() << "no error for " << c.args.front();
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), kExitUsage) << c.args.front();
      if (c.message) {
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
  }
}

TEST(TakeRunOptionsTest, TheMessageShowsTheArgumentSafely) {
  try {
    Take({"--near=\x1b[2J"});
    FAIL() << "no error";
  } catch (const RunError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    EXPECT_NE(message.find("from 1 to 20"), std::string::npos) << message;
  }
}

// What the table says must hold for what is made of it: the completions quote
// the summaries, the parser finds what a conflict names, and --help and the
// manual page speak of every value a choice takes.
TEST(OptionTableTest, RowsHoldTogether) {
  for (const OptionDefinition& option : OptionTable()) {
    SCOPED_TRACE(std::string(option.name));
    EXPECT_TRUE(option.name.starts_with("--"));
    EXPECT_FALSE(option.help.empty());
    EXPECT_FALSE(option.manual.empty());
    EXPECT_TRUE(option.manual.ends_with('\n'));
    EXPECT_EQ(option.summary.find_first_of("'[]:\\"), std::string_view::npos);
    EXPECT_EQ(option.value_summary.find_first_of("'[]:\\"),
              std::string_view::npos);
    EXPECT_EQ(option.value == OptionValue::kNone,
              option.type == ValueType::kFlag);
    EXPECT_EQ(option.value == OptionValue::kOptional, !option.bare.empty());
    for (std::string_view choice : option.choices) {
      EXPECT_NE(option.help.find(choice), std::string_view::npos) << choice;
      EXPECT_NE(option.manual.find(choice), std::string_view::npos) << choice;
    }
    for (const OptionConflict& conflict : option.conflicts) {
      bool known = conflict.other == "systemid";
      for (const OptionDefinition& other : OptionTable()) {
        known = known || other.name == conflict.other;
      }
      EXPECT_TRUE(known) << conflict.other;
    }
  }
}

// A bare option that takes a value reads its bare value as if it were given.
TEST(OptionTableTest, TheBareWatchIsItsDefault) {
  EXPECT_EQ(Take({"--watch"}).watch_minutes, kWatchMinutesDefault);
}

// Every conflict of the table is refused, in either order of the arguments,
// with its row's message.
TEST(OptionTableTest, EveryConflictIsRefused) {
  for (const OptionDefinition& option : OptionTable()) {
    for (const OptionConflict& conflict : option.conflicts) {
      std::string first(option.name);
      if (option.value == OptionValue::kRequired) {
        first += option.type == ValueType::kCount   ? "=3"
                 : option.type == ValueType::kChoice ? "=auto"
                                                     : "=x";
      }
      std::string second(conflict.other);
      if (second == "systemid") second += "Tokyo_Setagaya";
      if (second == "--isbn-file") second += "=x";
      if (second == "--near") second += "=3";
      for (bool swapped : {false, true}) {
        std::vector<const char*> args = {first.c_str(), second.c_str()};
        if (swapped) std::swap(args[0], args[1]);
        try {
          Take(args);
          ADD_FAILURE() << "no error for " << first << " " << second;
        } catch (const RunError& error) {
          EXPECT_EQ(std::string(error.what()), conflict.message);
        }
      }
    }
  }
}

}  // namespace
}  // namespace toshokan

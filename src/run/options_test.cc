/*
 * Runs TakeRunOptions on short argument lists and checks three things: which arguments are taken
 * out as options, which lists are refused as usage errors, and what the error text shows of a bad
 * argument. Take supplies the program name, so the cases list only what a user would type.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_error.h"

namespace toshokan {
namespace {

// The vector ends with this call, but the result holds copies of its pointers, which here lead to
// string literals.
RunOptions Take(std::vector<const char*> args) {
  args.insert(args.begin(), "toshokan");
  return TakeRunOptions(static_cast<int>(args.size()), args.data());
}

// Puts a space after each argument, the last included, so the expected strings end in one.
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
      // keyword as always.
      {{"--jsonx", "x--json", "--Near=3", "--nearby"}, 0, false,
       "toshokan --jsonx x--json --Near=3 --nearby "},
      // systemid inside an argument another keyword claims first.
      {{"--near=2", "isbn1,systemid", "geosystemid"}, 2, false,
       "toshokan isbn1,systemid geosystemid "},
  };
  // Left is added to the failure text to tell which case failed.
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
      // Has to throw; coming back from it is the failure recorded next.
      Take(args);
      ADD_FAILURE() << "no error for " << args.front();
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), kExitUsage) << args.front();
    }
  }
}

TEST(TakeRunOptionsTest, TheMessageShowsTheArgumentSafely) {
  try {
    // The hex escape ends at the bracket, which is no hex digit, so the argument holds a real
    // escape byte.
    Take({"--near=\x1b[2J"});
    FAIL() << "no error";
  } catch (const RunError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    // Makes sure the message still explains the range and was not merely emptied of the bad
    // argument.
    EXPECT_NE(message.find("from 1 to 20"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace toshokan

/*
 * Runs ColourStatusWords through a table of choices, environments and terminals, with fakes for
 * the environment and the terminal's switch. Each row checks the answer, and that the switch is
 * called at most once on a terminal and not at all when output is redirected.
 */
#include "cli/colour_choice.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

TEST(ColourStatusWordsTest, TerminalNoColorAndTheChoice) {
  struct Case {
    ColorChoice choice;
    const char* no_color;  // nullptr: not set
    const char* term;      // likewise
    bool terminal;
    // A false here turns colour off on a terminal even for kAlways; redirected output does not
    // ask.
    bool switches_on;  // what the terminal says
    bool colour;
  } cases[] = {
      {ColorChoice::kAuto, nullptr, nullptr, true, true, true},
      {ColorChoice::kAuto, nullptr, "xterm", false, true, false},
      {ColorChoice::kAuto, "1", "xterm", true, true, false},
      {ColorChoice::kAuto, "", "xterm", true, true, true},  // empty: as if unset
      {ColorChoice::kAuto, nullptr, nullptr, true, false, false},  // an old console
      {ColorChoice::kAuto, nullptr, "dumb", true, true, false},
      {ColorChoice::kAuto, nullptr, "dumber", true, true, true},
      {ColorChoice::kAlways, "1", nullptr, false, true, true},
      {ColorChoice::kAlways, nullptr, "dumb", true, true, true},
      {ColorChoice::kAlways, nullptr, nullptr, true, false, false},
      {ColorChoice::kNever, nullptr, nullptr, true, true, false},
  };
  for (const Case& c : cases) {
    int asked = 0;
    bool colour = ColourStatusWords(
        c.choice,
        [&c](const char* name) -> std::optional<std::string> {
          // The test is on the pointer, not the text, so a row's empty string reaches the code as
          // set but empty, while nullptr falls through to nullopt.
          if (std::string(name) == "NO_COLOR" && c.no_color) return c.no_color;
          if (std::string(name) == "TERM" && c.term) return c.term;
          return std::nullopt;
        },
        c.terminal, [&] { ++asked; return c.switches_on; });
    EXPECT_EQ(colour, c.colour) << static_cast<int>(c.choice) << " "
                                << (c.no_color ? c.no_color : "-") << " "
                                << (c.term ? c.term : "-") << " "
                                << c.terminal << c.switches_on;
    // Only a terminal that is to be coloured is touched.
    EXPECT_LE(asked, c.terminal ? 1 : 0);
  }
}

}  // namespace
}  // namespace toshokan

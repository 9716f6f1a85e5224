#include "report/status_words.h"

#include <gtest/gtest.h>

#include <string>

namespace toshokan {
namespace {

TEST(StateOfStatusTest, EveryWordOfTheService) {
  struct Case {
    const char* word;
    const char* state;
    const char* colour;
  } cases[] = {
      {"貸出可", "available", "\x1b[32m"},
      {"貸出中", "on_loan", "\x1b[33m"},
      {"予約中", "reserved", "\x1b[33m"},
      {"館内のみ", "in_library_only", "\x1b[36m"},
      {"準備中", "preparing", "\x1b[36m"},
      {"蔵書なし", "not_held", "\x1b[2m"},
      {"休館中", "closed", "\x1b[2m"},
      {"Error", "error", "\x1b[31m"},
      {"蔵書あり", "unknown", ""},
      {"貸出可 ", "unknown", ""},  // a word is taken exactly
      {"", "unknown", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StateName(StateOfStatus(c.word)), c.state) << c.word;
    EXPECT_EQ(StateColour(StateOfStatus(c.word)), c.colour) << c.word;
  }
}

std::string Printed(std::string_view sjis, bool colour, bool terminal) {
  std::string out;
  Console console(ConsoleEncoding::kShiftJis,
                  [&out](std::string_view s) { out.append(s); }, nullptr,
                  terminal);
  console.set_colour(colour);
  PrintStatusWord(console, sjis);
  return out;
}

TEST(PrintStatusWordTest, ColouredOnlyWhenTheConsoleColours) {
  const std::string lendable = "\x91\xdd\x8f\x6f\x89\xc2";  // 貸出可, CP932
  EXPECT_EQ(Printed(lendable, false, true), lendable);
  EXPECT_EQ(Printed(lendable, true, true), "\x1b[32m" + lendable + "\x1b[0m");
  // Redirected with --color=always: the same bytes, a CR LF text's CR after
  // the colour ends.
  EXPECT_EQ(Printed(lendable + "\r", true, false),
            "\x1b[32m" + lendable + "\x1b[0m\r");
  // A word of no state's colour, or any other token, is left as it is.
  EXPECT_EQ(Printed("http://x/", true, true), "http://x/");
}

}  // namespace
}  // namespace toshokan

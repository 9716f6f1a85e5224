/*
 * Maps the service's status words to states, and states to JSON names and terminal colours. Words
 * are compared in UTF-8 but printed in Shift_JIS, so printing a word converts it first to find its
 * state. Without colour no lookup is made and the word goes out as it came.
 */
#include "report/status_words.h"

#include <array>
#include <string>
#include <utility>

#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

constexpr std::string_view kColourEnd = "\x1b[0m";

struct Word {
  std::string_view utf8;
  LendingState state;
};

// Every word the service uses.
constexpr std::array<Word, 9> kWords = {{
    {"貸出可", LendingState::kAvailable},
    {"貸出中", LendingState::kOnLoan},
    {"予約中", LendingState::kReserved},
    {"館内のみ", LendingState::kInLibraryOnly},
    {"蔵書なし", LendingState::kNotHeld},
    {"準備中", LendingState::kPreparing},
    {"休館中", LendingState::kClosed},
    {"Error", LendingState::kError},
    {"蔵書あり", LendingState::kUnknown},
}};

}  // namespace

LendingState StateOfStatus(std::string_view utf8_word) {
  // The comparison is exact, so "貸出可" with a space after it is unknown. 蔵書あり is listed but gives
  // the same state as a word not found.
  for (const Word& word : kWords) {
    if (word.utf8 == utf8_word) return word.state;
  }
  return LendingState::kUnknown;
}

std::string_view StateName(LendingState state) {
  switch (state) {
    case LendingState::kAvailable: return "available";
    case LendingState::kOnLoan: return "on_loan";
    case LendingState::kReserved: return "reserved";
    case LendingState::kInLibraryOnly: return "in_library_only";
    case LendingState::kNotHeld: return "not_held";
    case LendingState::kPreparing: return "preparing";
    case LendingState::kClosed: return "closed";
    case LendingState::kError: return "error";
    // No default, so that a compiler can warn when a new state has no case here.
    case LendingState::kUnknown: break;
  }
  return "unknown";
}

std::string_view StateColour(LendingState state) {
  switch (state) {
    case LendingState::kAvailable: return "\x1b[32m";  // green
    case LendingState::kOnLoan:
    case LendingState::kReserved: return "\x1b[33m";   // yellow
    case LendingState::kInLibraryOnly:
    case LendingState::kPreparing: return "\x1b[36m";  // cyan
    case LendingState::kNotHeld:
    case LendingState::kClosed: return "\x1b[2m";      // dim
    case LendingState::kError: return "\x1b[31m";      // red
    case LendingState::kUnknown: break;
  }
  return "";
}

void PrintStatusWord(Console& console, std::string_view sjis_word,
                     LendingState state) {
  std::string_view colour = console.colour() ? StateColour(state) : "";
  // Empty when the console has no colour or the state is shown plain; a CR then goes out with the
  // word.
  if (colour.empty()) {
    console.PrintServiceText(sjis_word);
    return;
  }
  // The CR is held back so that the colour ends before it.
  const bool cr = sjis_word.ends_with('\r');
  if (cr) sjis_word.remove_suffix(1);
  console.PrintControl(colour);
  console.PrintServiceText(sjis_word);
  console.PrintControl(kColourEnd);
  if (cr) console.PrintServiceText("\r");
}

void PrintStatusWord(Console& console, std::string_view sjis_word) {
  if (!console.colour()) {
    console.PrintServiceText(sjis_word);
    return;
  }
  std::string_view word = sjis_word;
  if (word.ends_with('\r')) word.remove_suffix(1);
  // The state is looked up without the CR, but the word is passed with it, so that the other
  // overload can print it after the colour.
  PrintStatusWord(console, sjis_word, StateOfStatus(Cp932ToUtf8(word)));
}

}  // namespace toshokan

#ifndef TOSHOKAN_REPORT_STATUS_WORDS_H_
#define TOSHOKAN_REPORT_STATUS_WORDS_H_

#include <string_view>

#include "base/console.h"

namespace toshokan {

/// What a library's status word in a check answer says of the book.
enum class LendingState {
  kAvailable,      // 貸出可: can be borrowed now
  kOnLoan,         // 貸出中
  kReserved,       // 予約中
  kInLibraryOnly,  // 館内のみ: to be read in the library only
  kNotHeld,        // 蔵書なし
  kPreparing,      // 準備中: being prepared for lending
  kClosed,         // 休館中: the library is closed
  kError,          // Error: the service could not ask the library
  kUnknown,        // any other word, 蔵書あり (held, state not given) too
};

/// The state of a status word as the service writes it (UTF-8).
LendingState StateOfStatus(std::string_view utf8_word);

/// The state's name in the JSON document: "available", "on_loan"...
std::string_view StateName(LendingState state);

/// The terminal's select-graphic-rendition sequence for the state's colour,
/// empty for a state shown plain.
std::string_view StateColour(LendingState state);

/// Prints a status word of the service's (Shift_JIS) on `console`, in its
/// state's colour when the console colours. A CR at the word's end (a CR LF
/// text) is printed after the colour ends.
void PrintStatusWord(Console& console, std::string_view sjis_word);

/// The same for a word whose state is already known.
void PrintStatusWord(Console& console, std::string_view sjis_word,
                     LendingState state);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_STATUS_WORDS_H_

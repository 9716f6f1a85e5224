#ifndef TOSHOKAN_REPORT_REPORT_TEXT_H_
#define TOSHOKAN_REPORT_REPORT_TEXT_H_

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/console.h"

namespace toshokan {

/// Prints text the XML reader gave (UTF-8, from the service) in the
/// console's encoding: a Shift_JIS console gets the converter's Shift_JIS,
/// with "&#xHHHH;" for what code page 932 lacks.
void PrintUtf8Text(Console& console, std::string_view utf8);

/// `utf8` in Shift_JIS (code page 932), as the text files have it.
std::string Utf8ToShiftJis(std::string_view utf8);

/// A message of the program's (UTF-8, from the catalogue) in the console's
/// encoding, its placeholders filled by pieces that print themselves (a
/// status word in its colour, a list): the translation decides where they
/// stand. The placeholders are those of Format; up to four pieces.
void PrintMessage(Console& console, std::string_view pattern,
                  std::initializer_list<std::function<void()>> pieces);

/// Between the items of a list a line shows: ", " (Japanese: "、").
const char* ListSeparator();

/// "1 library" or "N libraries".
std::string LibraryCount(std::size_t count);

/// A distance in kilometres with one decimal: "1.2".
std::string OneDecimal(double km);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_REPORT_TEXT_H_

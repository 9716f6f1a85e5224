#ifndef TOSHOKAN_REPORT_REPORT_TEXT_H_
#define TOSHOKAN_REPORT_REPORT_TEXT_H_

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

/// "1 library" or "N libraries".
std::string LibraryCount(std::size_t count);

/// `pattern` with "{1}", "{2}"... replaced by the values in that place, so
/// that a message stays one sentence whatever it holds.
std::string FillIn(std::string_view pattern,
                   std::initializer_list<std::string_view> values);

/// A distance in kilometres with one decimal: "1.2".
std::string OneDecimal(double km);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_REPORT_TEXT_H_

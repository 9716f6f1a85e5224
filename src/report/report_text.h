#ifndef TOSHOKAN_REPORT_REPORT_TEXT_H_
#define TOSHOKAN_REPORT_REPORT_TEXT_H_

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

/// A distance in kilometres with one decimal: "1.2".
std::string OneDecimal(double km);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_REPORT_TEXT_H_

#ifndef TOSHOKAN_REPORT_AVAILABILITY_REPORT_H_
#define TOSHOKAN_REPORT_AVAILABILITY_REPORT_H_

#include <string>
#include <string_view>

#include "base/console.h"
#include "report/token_stream.h"

namespace toshokan {

/// Prints the availability summary read back from the stored check answer:
/// its size, every ISBN token, and for every library its system line and a
/// "name : status" line. Prints nothing when the file does not exist; a
/// file that exists but cannot be read throws RunError(kExitLocalFile).
void PrintAvailabilityReport(Console& console,
                             const std::string& file_name = "isbn0.txt");

/// The summary lines of a stored check answer's text (without the size
/// line).
void PrintReportTokens(std::string_view text, Console& console);
/// The same, over the text as `tokens` cuts it (with " <>\n").
void PrintReportTokens(TokenStream& tokens, Console& console);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_AVAILABILITY_REPORT_H_

#ifndef TOSHOKAN_RETRIEVAL_CONVERT_AND_SCAN_H_
#define TOSHOKAN_RETRIEVAL_CONVERT_AND_SCAN_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/console.h"
#include "retrieval/fetch_response.h"
#include "run/endpoint_table.h"
#include "run/query_settings.h"

namespace toshokan {

enum class RequestKind { kFirst, kPoll };

/// The scan of converted answer text, fed in pieces: tokens are cut at
/// '<', '>' and LF, a token holding "session" makes the next token the
/// session identifier, one holding "continue" makes the next token a
/// continue value, printed as "continue:%d\n".
class ResponseScanner {
 public:
  ResponseScanner(QuerySettings& query, Console& console);
  void Feed(std::string_view piece);
  /// The last continue value, or 1 when there was none.
  int Finish();

 private:
  enum class Expecting { kNothing, kSession, kContinue };
  void Take(std::string_view token);

  QuerySettings& query_;
  Console& console_;
  std::string carry_;
  Expecting expecting_ = Expecting::kNothing;
  int continue_value_ = 1;
};

/// Scans converted answer text for the session identifier (stored in
/// `query.session`) and the continue values (each printed as
/// "continue:%d\n"). Returns the last continue value, or 1 when there is
/// none. A session identifier longer than 40 characters breaks the service's
/// contract: RunError(kExitService).
int ScanResponse(std::string_view text, QuerySettings& query,
                 Console& console);

/// Converts an answer to Shift_JIS with LF line ends, scans it, and writes
/// the row's text file when allowed: a first request always, except for the
/// check row while its check is still running; a poll only once the check is
/// complete. Returns the continue value. The answer is released.
int ConvertAndScan(ResponseText response, std::size_t row, RequestKind kind,
                   QuerySettings& query, Console& console,
                   std::span<const EndpointRow> table = EndpointTable);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_CONVERT_AND_SCAN_H_

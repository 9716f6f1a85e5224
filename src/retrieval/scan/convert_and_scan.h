#ifndef TOSHOKAN_RETRIEVAL_SCAN_CONVERT_AND_SCAN_H_
#define TOSHOKAN_RETRIEVAL_SCAN_CONVERT_AND_SCAN_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/scan/continue_values.h"
#include "query/endpoint_table.h"
#include "query/query_settings.h"

namespace toshokan {

enum class RequestKind { kFirst, kPoll };

/// The scan of converted answer text, fed in pieces: tokens are cut at
/// '<', '>' and LF, a token holding "session" makes the next token the
/// session identifier, one holding "continue" makes the next token a
/// continue value. Nothing is stored or printed while the answer comes in:
/// Apply() does that once the answer is accepted. Memory stays small
/// whatever the text: a token is looked at as it passes, never held.
class ResponseScanner {
 public:
  ResponseScanner() = default;
  /// Continue values past what memory holds go to a temporary file beside
  /// `file_name`.
  explicit ResponseScanner(std::string file_name)
      : continue_values_(std::move(file_name)) {}

  void Feed(std::string_view piece);
  /// Ends the text. A session identifier longer than 40 characters breaks
  /// the service's contract: RunError(kExitService).
  void Finish();

  /// The last continue value, or 1 when there was none.
  int continue_value() const;
  /// True when the text gave a session identifier that fits. An empty
  /// session element gives its own closing tag as the identifier, which
  /// names no session.
  bool has_session() const { return session_ && *session_ != "/session"; }
  /// Stores the session identifier found last, if any, in `query.session`
  /// and prints "continue:%d\n" for each continue value, in order. Returns
  /// continue_value().
  int Apply(QuerySettings& query, Console& console) const;

 private:
  enum class Want { kToken, kSession, kContinue };
  void StartToken(Want kind);
  void ContinueToken(std::string_view bytes);
  void EndToken();

  Want want_ = Want::kToken;
  bool in_token_ = false;  // the last piece ended inside a token
  Want token_kind_ = Want::kToken;
  std::size_t token_size_ = 0;
  // A token that may name an element.
  bool closing_ = false;
  bool names_session_ = false;
  bool names_continue_ = false;
  char tail_[8] = {};  // its last bytes, for a word cut between pieces
  std::size_t tail_size_ = 0;
  // A session identifier: its first bytes, enough to know it is too long.
  std::string value_;
  // A continue value, converted as it passes: white space, sign, digits.
  enum class Number { kSpace, kDigits, kEnd } number_ = Number::kSpace;
  bool negative_ = false;
  long long magnitude_ = 0;

  ContinueValues continue_values_;
  std::optional<std::string> session_;
  std::size_t overlong_session_ = 0;  // the first too long identifier's length
};

/// Scans converted answer text, stores the session identifier (in
/// `query.session`) and prints the continue values (each as
/// "continue:%d\n"). Returns the last continue value, or 1 when there is
/// none. A session identifier longer than 40 characters breaks the service's
/// contract: RunError(kExitService), and nothing is stored or printed.
int ScanResponse(std::string_view text, QuerySettings& query,
                 Console& console);

/// Reads an answer to its end, converting it to Shift_JIS with LF line ends
/// and scanning it as it comes, and accepts it: the answer must hold no
/// U+0000 and no session identifier that does not fit, must not be a web
/// page (Content-Type text/html, or an HTML document's start) or other text
/// that is not XML (an empty answer is taken as it is), and a first check
/// answer that says the check goes on must give a session identifier
/// (RunError, status 2).
/// Only then is the XML file replaced, the row's text file written when
/// allowed (a first request always, except for the check row while its
/// check is still running; a poll only once the check is complete), the
/// session identifier stored and the continue lines printed. Returns the
/// continue value. A failure of any kind leaves every earlier file.
int ConvertAndScan(ResponseStream response, std::size_t row, RequestKind kind,
                   QuerySettings& query, Console& console,
                   std::span<const EndpointRow> table = EndpointTable);

/// For tests: no thread can start, as under a process limit, so that a
/// long answer is converted on the calling thread.
void SetThreadStartFailsForTesting(bool fails);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_SCAN_CONVERT_AND_SCAN_H_

#ifndef TOSHOKAN_RETRIEVAL_HTTP_FETCH_RESPONSE_H_
#define TOSHOKAN_RETRIEVAL_HTTP_FETCH_RESPONSE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/storage/atomic_file.h"
#include "retrieval/http/http_client.h"

namespace toshokan {

/// The most a single read asks of the session.
inline constexpr std::size_t kFetchChunkSize = 6000;

/// A buffer one piece of an answer is read into; left uninitialised, so that
/// a short answer touches only what it fills.
using PieceBuffer = std::unique_ptr<char[]>;

/// No limit on an answer's size.
inline constexpr std::uint64_t kNoAnswerLimit = UINT64_MAX;

/// An answer on its way in, read piece by piece. Every piece read is also
/// appended to a temporary file beside the row's XML file, which Commit()
/// puts in place of the earlier file; an answer that is never committed
/// leaves the earlier file as it was and nothing behind.
class ResponseStream {
 public:
  ResponseStream(std::unique_ptr<HttpRequest> request,
                 std::unique_ptr<AtomicFile> file, std::string xml_file_name,
                 std::string shown_address, std::uint64_t max_bytes);
  ResponseStream(ResponseStream&&) noexcept;
  ResponseStream& operator=(ResponseStream&&) noexcept;
  ~ResponseStream();

  /// The next piece of the answer, empty at its end. Pieces are about
  /// 256 KiB, each gathered from reads of at most kFetchChunkSize bytes and
  /// written to the file in one call. A failed read, or an answer that
  /// grows past the size limit, throws RunError as Fail() does; a file that
  /// cannot be written throws RunError(kExitLocalFile).
  std::string_view Next();
  /// The same, read into `buffer` (allocated when empty), so that a piece can
  /// be worked on while the next one is read.
  std::string_view Next(PieceBuffer& buffer);
  /// True once the answer's end has been read.
  bool ended() const { return request_ == nullptr; }

  /// Hands what has been read so far once more, piece by piece, from the
  /// temporary file.
  void Replay(const std::function<void(std::string_view)>& to);

  /// Puts the stored answer in place of the earlier XML file.
  void Commit();

  /// Throws RunError(`status`) about this answer: "<file>: <address with
  /// appkey=***>: <cause>".
  [[noreturn]] void Fail(int status, const std::string& cause) const;

  /// Bytes read so far.
  std::uint64_t size() const { return size_; }

  /// The answer's Content-Type as its head gave it; empty when none.
  const std::string& content_type() const { return content_type_; }

 private:
  std::unique_ptr<HttpRequest> request_;
  std::unique_ptr<AtomicFile> file_;
  std::string xml_file_name_;
  std::string shown_address_;
  std::uint64_t max_bytes_;
  std::string content_type_;
  std::uint64_t size_ = 0;
  PieceBuffer piece_;
};

/// Opens `address` through the run's session and the temporary file for the
/// answer beside `xml_file_name`; the body is read through the stream. A
/// failed request keeps its status (2, or 130 when interrupted) and reads
/// "<file>: <masked address>: <cause>", ended by what to do next where the
/// cause tells it (the key for a 401 or 403, the order of the point for a
/// 400 to the geocode request, the base address for a 404 to the session's
/// first request or a connection refused or out of reach); an answer
/// announced larger than `max_answer_bytes` fails so (status 2) before any
/// of it is read; a file that cannot be created is status 3.
///
/// A request that fails in passing (a 429, 502, 503 or 504, a refused
/// connection, a reset before the first byte of the body) is sent again as
/// the session's RetryPolicy says, with one line to its `warn` for each
/// resend; nothing is stored until an answer has begun to arrive. The wait
/// before a resend is the delay, doubled for each resend before it but
/// never past a minute by the doubling, or a Retry-After of up to 60 s; a
/// longer Retry-After is waited only where it ends within the check time
/// limit (without one, within 900 s of the first try), and a wait of either
/// kind that would end past the limit fails the request at once (status 2),
/// naming the wait. `time_left` is what a check's time limit leaves it; by
/// default the policy's limit counts from this request's first try.
ResponseStream FetchResponse(HttpSession& session, const std::string& address,
                             const std::string& xml_file_name,
                             std::uint64_t max_answer_bytes,
                             std::optional<std::chrono::milliseconds> time_left = std::nullopt);

/// One answer of the service, as received.
struct ResponseText {
  std::string text;
  std::size_t byte_count = 0;
};

/// The whole answer, stored in `xml_file_name` and returned as well: for
/// small answers and for tests of the HTTP clients.
ResponseText FetchResponse(HttpSession& session, const std::string& address,
                           const std::string& xml_file_name);

/// The address with the value of its appkey query key replaced by "***", for
/// messages.
std::string MaskAppKey(std::string_view address);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_HTTP_FETCH_RESPONSE_H_

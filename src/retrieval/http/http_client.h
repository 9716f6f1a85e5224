#ifndef TOSHOKAN_RETRIEVAL_HTTP_HTTP_CLIENT_H_
#define TOSHOKAN_RETRIEVAL_HTTP_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_error.h"

namespace toshokan {

/// What every request of a run shares.
struct HttpClientOptions {
  std::string agent = "WININET Sample Program";
  long connect_timeout_s = 30;
  long stall_timeout_s = 60;  // a request that receives no byte this long fails
  // Certificate authorities trusted besides, or instead of, the system's:
  // a bundle file and a folder of hashed certificates; empty for none. Only
  // the curl client reads them: WinINet trusts the system's store.
  std::string ca_bundle;
  std::string ca_directory;
};

/// One open request: the answer, read chunk by chunk. Closing is the
/// destructor.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  /// Reads up to `capacity` bytes of the body into `buffer` and returns how
  /// many were read; 0 means the body is complete. A failed read (cut
  /// connection, stall, short chunked body) throws RunError(kExitService)
  /// with the client's message (RequestError for a reset connection); Ctrl-C
  /// throws RunError(kExitInterrupted).
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
  /// The body's length as the answer's head announced it, or 0 when it
  /// did not. Only a hint for reserving memory: the reads decide.
  virtual std::size_t AnnouncedSize() const { return 0; }
  /// The answer's Content-Type as its head gave it; empty when it gave none.
  virtual std::string ContentType() const { return {}; }
};

/// What made a request fail before its answer could be read, where that
/// decides what comes next: a resend, or a hint at the end of the message.
enum class RequestFailure {
  kOther,
  kStatus,   // an HTTP status other than 2xx
  kRefused,  // nothing accepts connections at the address
  kNoRoute,  // the address cannot be reached
  kReset,    // the service reset the connection
};

/// A request's failure, told apart for whoever sends it. Status 2, like any
/// failure of the service.
class RequestError : public RunError {
 public:
  RequestError(RequestFailure failure, const std::string& message,
               long http_status = 0, std::optional<long> retry_after_s = {})
      : RunError(kExitService, message),
        failure_(failure),
        http_status_(http_status),
        retry_after_s_(retry_after_s) {}
  RequestFailure failure() const { return failure_; }
  long http_status() const { return http_status_; }
  /// The seconds the head's Retry-After asked for, when it gave a time.
  std::optional<long> retry_after_s() const { return retry_after_s_; }

 private:
  RequestFailure failure_;
  long http_status_;
  std::optional<long> retry_after_s_;
};

class Waiter;

/// How FetchResponse sends again a request that failed in passing (a 429,
/// 502, 503 or 504, a refused connection, a reset before the body): after
/// `delay_ms`, then twice that, and so on up to a minute, `retries` times at
/// most; a Retry-After the service gave is waited instead. Every wait must
/// end within the check time limit, else the request fails at once. Without
/// a waiter nothing is sent again.
struct RetryPolicy {
  long retries = 0;
  long delay_ms = 2000;
  Waiter* waiter = nullptr;  // the wait before a resend; Ctrl-C ends it
  std::function<void(std::string_view)> warn;  // one whole line per resend
  /// The check time limit, 0 for none: for a check's requests counted from
  /// the check's first request (what FetchResponse is told is left), for
  /// any other from the request's first try.
  long time_limit_s = 0;
  /// The clock the waits are counted on.
  std::function<std::chrono::steady_clock::time_point()> now =
      std::chrono::steady_clock::now;
};

/// The run's Internet session: one per run, lent to every download, so that
/// the connection to the service is kept alive between requests.
class HttpSession {
 public:
  virtual ~HttpSession() = default;
  /// Opens `address` (http or https; redirects followed, at most 5, http and
  /// https only; never from a cache) and waits for the answer's head. A
  /// failure to connect, an HTTP status other than 2xx, or a head that frames
  /// the body in a way not asked for (a Content-Length that is no decimal
  /// number or that disagrees with another, a content or transfer coding
  /// other than identity and chunked) throws RunError(kExitService), a
  /// RequestError where the cause is one it tells apart; the message names
  /// the cause (the status code or the client's message) but never the
  /// address.
  virtual std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) = 0;

  /// Set by the run: what FetchResponse does when a request fails in passing.
  RetryPolicy retry;
  /// FetchResponse's count of the requests made through this session, for
  /// the hints that only the first one gets.
  std::size_t fetches = 0;
};

/// Opens the platform's session: libcurl on POSIX, WinINet on Windows. The
/// system's proxy configuration applies.
std::unique_ptr<HttpSession> InternetOpen(const HttpClientOptions& options);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_HTTP_HTTP_CLIENT_H_

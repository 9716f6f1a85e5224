#ifndef TOSHOKAN_RETRIEVAL_HTTP_HTTP_CLIENT_H_
#define TOSHOKAN_RETRIEVAL_HTTP_HTTP_CLIENT_H_

#include <cstddef>
#include <memory>
#include <string>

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
  /// with the client's message; Ctrl-C throws RunError(kExitInterrupted).
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
  /// The body's length as the answer's head announced it, or 0 when it
  /// did not. Only a hint for reserving memory: the reads decide.
  virtual std::size_t AnnouncedSize() const { return 0; }
};

/// The run's Internet session: one per run, lent to every download, so that
/// the connection to the service is kept alive between requests.
class HttpSession {
 public:
  virtual ~HttpSession() = default;
  /// Opens `address` (http or https; redirects followed, at most 5, http and
  /// https only; never from a cache) and waits for the answer's head. A
  /// failure to connect or an HTTP status other than 2xx throws
  /// RunError(kExitService); the message names the cause (the status code or
  /// the client's message) but never the address.
  virtual std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) = 0;
};

/// Opens the platform's session: libcurl on POSIX, WinINet on Windows. The
/// system's proxy configuration applies.
std::unique_ptr<HttpSession> InternetOpen(const HttpClientOptions& options);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_HTTP_HTTP_CLIENT_H_

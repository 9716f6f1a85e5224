// The HTTP client over WinINet, the platform's own. WinINet does the
// connection, the proxy and the keep-alive; this file adds what a run needs
// on top of it: the status check, redirects followed by hand (WinINet would
// follow any number, to any scheme it speaks), a check that a body with a
// length arrived whole, and a prompt end to a blocking call on Ctrl-C.

#include <windows.h>
#include <wininet.h>
// The A/W switch macro would rename the header's own InternetOpen.
#undef InternetOpen

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "retrieval/http_client.h"
#include "run/interrupt.h"
#include "run/run_error.h"

namespace toshokan {

void SetInterruptCanceller(void (*cancel)());  // interrupt_win32.cc

namespace {

constexpr int kMaxRedirects = 5;

// Never an answer from a cache, ours or a proxy's; the connection kept for
// the next request; nothing of the user's browser state (cookies, dialogs);
// redirects come back to us.
constexpr DWORD kOpenFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
    INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_KEEP_CONNECTION |
    INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
    INTERNET_FLAG_NO_UI;

// WinINet cancels a synchronous call when another thread closes the handle
// the call is working on; the console control handler does that on Ctrl-C.
// The lock keeps the two threads from both closing one handle: the handler
// closes only the handle of a call in progress, and the call learns on its
// way out whether its handle is gone.
class BlockingCall {
 public:
  /// Marks `handle` as in use by this thread's next blocking call. Throws
  /// RunError(kExitInterrupted) when Ctrl-C came first, so that nothing is
  /// sent after it.
  explicit BlockingCall(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    ThrowIfInterrupted();
    busy_ = handle;
    closed_ = false;
  }
  ~BlockingCall() { Finish(); }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

  /// Ends the call; true when the handler closed its handle meanwhile.
  bool Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = nullptr;
    return closed_;
  }

  /// The handler's part, on its own thread.
  static void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_ == nullptr) return;
    InternetCloseHandle(busy_);
    busy_ = nullptr;
    closed_ = true;
  }

 private:
  static inline std::mutex mutex_;
  static inline HINTERNET busy_ = nullptr;
  static inline bool closed_ = false;
};

class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() { Close(); }
  InternetHandle(InternetHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  /// For a handle the control handler has closed already.
  void Forget() { handle_ = nullptr; }
  void Close() {
    if (handle_ != nullptr) InternetCloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HINTERNET handle_ = nullptr;
};

std::string PrintableLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Text from the service (a reason phrase) goes into a message only without
// any address query in it: a query may hold the application key.
std::string ServiceText(std::string_view text, std::string_view address) {
  std::string line = PrintableLine(text.substr(0, 60));
  std::size_t key_at = address.find("appkey=");
  if (key_at != std::string_view::npos) {
    std::string_view key = address.substr(key_at + 7);
    key = key.substr(0, key.find_first_of("&#"));
    if (key.size() >= 4) {
      for (std::size_t at = line.find(key); at != std::string::npos;
           at = line.find(key, at)) {
        line.replace(at, key.size(), "***");
      }
    }
  }
  if (line.find('?') != std::string::npos) line = line.substr(0, line.find('?'));
  return line;
}

// The system's words for a WinINet error, in English where the system has
// them, and its number, which is what a search finds.
std::string SystemMessage(DWORD error) {
  const DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  const HMODULE module = GetModuleHandleA("wininet.dll");
  std::string text(512, '\0');
  DWORD length = 0;
  for (DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
                         DWORD{0}}) {
    length = FormatMessageA(flags, module, error, language, text.data(),
                            static_cast<DWORD>(text.size()), nullptr);
    if (length != 0) break;
  }
  text.resize(length);
  text = PrintableLine(text);
  if (text.empty()) text = "the HTTP client failed";
  return text + " (WinINet error " + std::to_string(error) + ")";
}

// Our own words for what a person meets most; the system's for the rest.
std::string ClientMessage(DWORD error) {
  std::string text;
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      text = "the service's host name cannot be resolved";
      break;
    case ERROR_INTERNET_CANNOT_CONNECT:
      text = "cannot connect to the service";
      break;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
      text = "the connection to the service was cut";
      break;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      text = "the service's answer is not valid HTTP";
      break;
    default:
      return SystemMessage(error);
  }
  return text + " (WinINet error " + std::to_string(error) + ")";
}

std::optional<std::string> QueryHeader(HINTERNET request, DWORD what) {
  std::string value(256, '\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(value.size());
    DWORD index = 0;
    if (HttpQueryInfoA(request, what, value.data(), &size, &index)) {
      value.resize(size);
      return value;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    value.resize(size + 1);  // the size asked for includes the terminator
  }
}

std::optional<std::uint64_t> ParseLength(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

bool IsFollowedRedirect(DWORD status) {
  return status == 300 || status == 301 || status == 302 || status == 303 ||
         status == 307 || status == 308;
}

// `location` read against `base`, as a browser would.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  std::string combined(base.size() + location.size() + 64, '\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(combined.size());
    if (InternetCombineUrlA(base.c_str(), location.c_str(), combined.data(), &size,
                            ICU_NO_ENCODE)) {
      combined.resize(size);
      return combined;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= combined.size()) {
      throw RunError(kExitService,
                     "the service redirected to an address that cannot be read");
    }
    combined.resize(size + 1);
  }
}

std::string SchemeOf(std::string_view address) {
  std::size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string() : Lowercase(address.substr(0, colon));
}

class WinInetRequest : public HttpRequest {
 public:
  WinInetRequest(InternetHandle handle, std::optional<std::uint64_t> length,
                 long stall_timeout_s)
      : handle_(std::move(handle)), length_(length), stall_timeout_s_(stall_timeout_s) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (!handle_) {
      throw RunError(kExitService, "the request was closed before it was read");
    }
    if (capacity == 0) return 0;
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    DWORD count = 0;
    BOOL read = FALSE;
    DWORD error = 0;
    {
      BlockingCall call(handle_.get());
      read = InternetReadFile(handle_.get(), buffer, wanted, &count);
      error = read ? 0 : GetLastError();
      if (call.Finish()) handle_.Forget();
    }
    ThrowIfInterrupted();
    if (!read) {
      handle_.Close();
      if (error == ERROR_INTERNET_TIMEOUT) {
        throw RunError(kExitService, "the service sent nothing for " +
                                         std::to_string(stall_timeout_s_) + " seconds");
      }
      throw RunError(kExitService, ClientMessage(error));
    }
    if (count == 0) {
      // WinINet ends a body that the server cut short as if it were whole.
      if (length_ && received_ < *length_) {
        handle_.Close();
        throw RunError(kExitService, "the connection closed with " +
                                         std::to_string(*length_ - received_) +
                                         " bytes of the answer still to come");
      }
      return 0;
    }
    received_ += count;
    return count;
  }

 private:
  InternetHandle handle_;
  std::optional<std::uint64_t> length_;  // the Content-Length, if it counts
  std::uint64_t received_ = 0;
  long stall_timeout_s_;
};

class WinInetSession : public HttpSession {
 public:
  explicit WinInetSession(const HttpClientOptions& options)
      : connect_timeout_s_(options.connect_timeout_s),
        stall_timeout_s_(options.stall_timeout_s) {
    // No proxy of our own, no bypass list: the system's configuration.
    session_ = InternetHandle(InternetOpenA(options.agent.c_str(),
                                            INTERNET_OPEN_TYPE_PRECONFIG,
                                            nullptr, nullptr, 0));
    if (!session_) {
      throw RunError(kExitService,
                     "cannot start the HTTP client: " + ClientMessage(GetLastError()));
    }
    // The connect timeout bounds each connection attempt; the receive and
    // send timeouts bound every wait for a byte, the head's included. The
    // requests of the session inherit them.
    SetTimeout(session_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, connect_timeout_s_);
    SetTimeout(session_.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, stall_timeout_s_);
    SetTimeout(session_.get(), INTERNET_OPTION_SEND_TIMEOUT, stall_timeout_s_);
    SetInterruptCanceller(&BlockingCall::Cancel);
  }

  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override {
    std::string target = address;
    for (int redirects = 0;; ++redirects) {
      InternetHandle request = Open(target);
      const DWORD status = StatusOf(request.get());
      if (IsFollowedRedirect(status)) {
        if (std::optional<std::string> location =
                QueryHeader(request.get(), HTTP_QUERY_LOCATION)) {
          if (redirects == kMaxRedirects) {
            throw RunError(kExitService, "the service sent more than " +
                                             std::to_string(kMaxRedirects) +
                                             " redirects in a row");
          }
          target = ResolveLocation(target, *location);
          const std::string scheme = SchemeOf(target);
          if (scheme != "http" && scheme != "https") {
            throw RunError(kExitService, "the service redirected to a \"" +
                                             PrintableLine(scheme.substr(0, 20)) +
                                             "\" address; only http and https are followed");
          }
          continue;
        }
      }
      if (status < 200 || status > 299) {
        std::string message = "the service answered HTTP " + std::to_string(status);
        if (auto reason = QueryHeader(request.get(), HTTP_QUERY_STATUS_TEXT)) {
          std::string text = ServiceText(*reason, target);
          if (!text.empty()) message += " " + text;
        }
        throw RunError(kExitService, message);
      }
      // A chunked body carries its own end; a length counts otherwise.
      std::optional<std::uint64_t> length;
      std::optional<std::string> coding =
          QueryHeader(request.get(), HTTP_QUERY_TRANSFER_ENCODING);
      if (!coding || Lowercase(*coding).find("chunked") == std::string::npos) {
        length = ParseLength(QueryHeader(request.get(), HTTP_QUERY_CONTENT_LENGTH));
      }
      return std::make_unique<WinInetRequest>(std::move(request), length,
                                              stall_timeout_s_);
    }
  }

 private:
  static void SetTimeout(HINTERNET handle, DWORD option, long seconds) {
    if (seconds <= 0) return;  // WinINet's own default
    DWORD milliseconds = static_cast<DWORD>(std::min(seconds, 86400L) * 1000);
    InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
  }

  // Connects, sends the request and waits for the answer's head.
  InternetHandle Open(const std::string& address) {
    if (!session_) {
      throw RunError(kExitService, "the HTTP client was closed by Ctrl-C");
    }
    HINTERNET opened = nullptr;
    DWORD error = 0;
    {
      BlockingCall call(session_.get());
      opened = InternetOpenUrlA(session_.get(), address.c_str(), nullptr, 0,
                                kOpenFlags, 0);
      error = opened == nullptr ? GetLastError() : 0;
      if (call.Finish()) session_.Forget();
    }
    InternetHandle request(opened);
    ThrowIfInterrupted();
    if (request) {
      // Wine takes the byte timeouts only on the request itself.
      SetTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, stall_timeout_s_);
      SetTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, stall_timeout_s_);
    } else {
      if (error == ERROR_INTERNET_TIMEOUT) {
        throw RunError(kExitService,
                       "the service did not answer: no connection within " +
                           std::to_string(connect_timeout_s_) + " seconds or nothing sent for " +
                           std::to_string(stall_timeout_s_) + " seconds");
      }
      throw RunError(kExitService, ClientMessage(error));
    }
    return request;
  }

  static DWORD StatusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    DWORD index = 0;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                        &status, &size, &index)) {
      throw RunError(kExitService, "the service's answer has no HTTP status: " +
                                       ClientMessage(GetLastError()));
    }
    return status;
  }

  long connect_timeout_s_;
  long stall_timeout_s_;
  InternetHandle session_;
};

}  // namespace

std::unique_ptr<HttpSession> InternetOpen(const HttpClientOptions& options) {
  return std::make_unique<WinInetSession>(options);
}

}  // namespace toshokan

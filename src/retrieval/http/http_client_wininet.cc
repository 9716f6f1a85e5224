// The HTTP client over WinINet, the platform's own. WinINet does the
// connection, the proxy and the keep-alive; this file adds what a run needs
// on top of it: the status check, redirects followed by hand (WinINet's own
// following takes no limit on their number and no say over the scheme), a
// check that a body with a length arrived whole, and a watchdog that ends a
// blocking call on Ctrl-C or when the service has sent nothing for too long.

#include <windows.h>
#include <wininet.h>
// The A/W switch macro would rename the header's own InternetOpen.
#undef InternetOpen

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "retrieval/http/client_message.h"
#include "retrieval/http/http_client.h"

namespace toshokan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 5;
// The longest a blocking call goes on after Ctrl-C.
constexpr auto kInterruptSlice = std::chrono::milliseconds(100);

// Never an answer from a cache, ours or a proxy's; the connection kept for
// the next request; nothing of the user's browser state (cookies, dialogs);
// redirects come back to us.
constexpr DWORD kOpenFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
    INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_KEEP_CONNECTION |
    INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
    INTERNET_FLAG_NO_UI;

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
  /// For a handle the watchdog has closed already.
  void Forget() { handle_ = nullptr; }
  void Close() {
    if (handle_ != nullptr) InternetCloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HINTERNET handle_ = nullptr;
};

// WinINet's one way to cancel a synchronous call is to close, from another
// thread, the handle the call works on. The watchdog's thread does that when
// Ctrl-C has been pressed (the console control handler only raises the flag)
// or when the call has waited longer than it may, so that neither rests on
// WinINet's own receive timeout, which not every WinINet keeps (Wine's
// ignores it). Wine's WinINet does not cancel either: there a call closed
// this way still ends only when the service sends or closes, and then fails
// as interrupted or as timed out. The lock keeps the two threads from both
// closing one handle: the watchdog closes only the handle of a call in
// progress, and the call learns on its way out that it did.
class Watchdog {
 public:
  enum class Verdict { kFinished, kInterrupted, kTimedOut };

  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// Watches the blocking call about to be made on `handle`; `limit` zero
  /// means no time limit. Throws RunError(kExitInterrupted) when Ctrl-C came
  /// first, so that nothing starts after it.
  void Begin(HINTERNET handle, std::chrono::milliseconds limit) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ThrowIfInterrupted();
      busy_ = handle;
      deadline_ = limit.count() > 0 ? Clock::now() + limit : Clock::time_point::max();
      verdict_ = Verdict::kFinished;
      ++call_;
    }
    wake_.notify_all();
  }

  /// Ends the watch. Anything but kFinished: the watchdog closed the handle.
  Verdict End() {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = nullptr;
    return std::exchange(verdict_, Verdict::kFinished);
  }

 private:
  // A plain condition variable and a flag: simpler to reason about than a
  // stop token, and the whole of what is needed.
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (busy_ == nullptr) {
        wake_.wait(lock, [this] { return busy_ != nullptr || stopping_; });
        continue;
      }
      const Clock::time_point now = Clock::now();
      Verdict verdict = InterruptRequested() ? Verdict::kInterrupted
                        : now >= deadline_   ? Verdict::kTimedOut
                                             : Verdict::kFinished;
      if (verdict != Verdict::kFinished) {
        InternetCloseHandle(busy_);
        busy_ = nullptr;
        verdict_ = verdict;
        continue;
      }
      const unsigned watched = call_;
      const Clock::time_point next =
          deadline_ - now > kInterruptSlice ? now + kInterruptSlice : deadline_;
      wake_.wait_until(lock, next, [&] {
        return call_ != watched || busy_ == nullptr || stopping_;
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  HINTERNET busy_ = nullptr;
  Clock::time_point deadline_;
  Verdict verdict_ = Verdict::kFinished;
  unsigned call_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the fields above exist
};

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Text from the service (a reason phrase) goes into a message only without
// the application key and without anything after a '?', where an address
// would carry it; what a terminal would obey is masked after that cut, so
// the mask's '?' does not cut it too.
std::string ServiceText(std::string_view text, std::string_view address) {
  std::string line(text.substr(0, text.find('?')));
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
  return ReasonPhraseForMessage(line);
}

// The system's words for a WinINet error, in English where the system has
// them, and its number, which is what a search finds.
std::string SystemMessage(DWORD error) {
  const DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  const HMODULE module = GetModuleHandleA("wininet.dll");
  std::string text(512, '\0');
  DWORD length = 0;
  for (DWORD language :
       {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    length = FormatMessageA(flags, module, error, language, text.data(),
                            static_cast<DWORD>(text.size()), nullptr);
    if (length != 0) break;
  }
  text.resize(length);
  text = ShownServiceText(PrintableLine(text));
  if (text.empty()) text = _("the HTTP client failed");
  // TRANSLATORS: the system's or our words for a WinINet error, then its number.
  return Format(_("%s (WinINet error %s)"), {text, std::to_string(error)});
}

// Our own words for what a person meets most; the system's for the rest.
std::string ClientMessage(DWORD error) {
  std::string text;
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      text = _("the service's host name cannot be resolved");
      break;
    case ERROR_INTERNET_CANNOT_CONNECT:
      text = _("cannot connect to the service");
      break;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
      text = _("the connection to the service was cut");
      break;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      text = _("the service's answer is not valid HTTP");
      break;
    default:
      return SystemMessage(error);
  }
  return Format(_("%s (WinINet error %s)"), {text, std::to_string(error)});
}

std::string NothingSentMessage(long stall_timeout_s) {
  return Format(_("the service sent nothing for %s seconds"), {std::to_string(stall_timeout_s)});
}

bool IsTimeoutError(DWORD error) {
  return error == ERROR_INTERNET_TIMEOUT || error == WSAETIMEDOUT;
}

// WinINet says "cannot connect" alike for a refused connection and for an
// address out of reach: both count as refused.
RequestError ClientError(DWORD error) {
  const RequestFailure failure =
      error == ERROR_INTERNET_CANNOT_CONNECT ? RequestFailure::kRefused
      : error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_INTERNET_CONNECTION_ABORTED
          ? RequestFailure::kReset
          : RequestFailure::kOther;
  return RequestError(failure, ClientMessage(error));
}

// The `*index`-th field of a header that may come more than once; `*index`
// then names the next.
std::optional<std::string> QueryHeader(HINTERNET request, DWORD what, DWORD* index) {
  std::string value(256, '\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(value.size());
    DWORD at = *index;
    if (HttpQueryInfoA(request, what, value.data(), &size, &at)) {
      value.resize(size);
      *index = at;
      return value;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= value.size()) {
      return std::nullopt;
    }
    value.resize(size);
  }
}

std::optional<std::string> QueryHeader(HINTERNET request, DWORD what) {
  DWORD index = 0;
  return QueryHeader(request, what, &index);
}

// Every field of the head named by `what`, in order.
std::vector<std::string> HeaderFields(HINTERNET request, DWORD what) {
  std::vector<std::string> fields;
  DWORD index = 0;
  while (fields.size() < 64) {
    const DWORD asked = index;
    std::optional<std::string> field = QueryHeader(request, what, &index);
    if (!field) break;
    fields.push_back(std::move(*field));
    if (index == asked) break;  // a WinINet that does not count on
  }
  return fields;
}

// The seconds a Retry-After field asks for: whole seconds, or an HTTP date
// counted from now.
std::optional<long> RetryAfter(HINTERNET request) {
  const std::optional<std::string> value = QueryHeader(request, HTTP_QUERY_RETRY_AFTER);
  if (!value) return std::nullopt;
  if (std::optional<long> seconds = RetryAfterSeconds(*value)) return seconds;
  SYSTEMTIME when_time{};
  FILETIME when{};
  if (!InternetTimeToSystemTimeA(value->c_str(), &when_time, 0) ||
      !SystemTimeToFileTime(&when_time, &when)) {
    return std::nullopt;
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](FILETIME t) {
    return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const std::int64_t seconds = (ticks(when) - ticks(now)) / 10000000;  // 100 ns ticks
  return static_cast<long>(std::clamp<std::int64_t>(seconds, 0, 86400 * 366));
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
                     _("the service redirected to an address that cannot be read"));
    }
    combined.resize(size + 1);
  }
}

std::string SchemeOf(std::string_view address) {
  std::size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string()
                                         : Lowercase(address.substr(0, colon));
}

class WinInetRequest : public HttpRequest {
 public:
  WinInetRequest(Watchdog& watchdog, InternetHandle handle,
                 std::optional<std::uint64_t> length, std::string content_type,
                 long stall_timeout_s)
      : watchdog_(watchdog),
        handle_(std::move(handle)),
        length_(length),
        content_type_(std::move(content_type)),
        stall_timeout_s_(stall_timeout_s) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (!handle_) {
      throw RunError(kExitService, _("the request was closed before it was read"));
    }
    if (capacity == 0) return 0;
    // InternetReadFile returns only once its buffer is full or the body has
    // ended. Asking first what has arrived, and reading no more than that,
    // makes each wait one for the next bytes, which the stall timeout bounds
    // whatever the pace of the bytes before them.
    DWORD available = 0;
    Call([&] { return InternetQueryDataAvailable(handle_.get(), &available, 0, 0); });
    if (available == 0) {
      // WinINet ends a body that the server cut short as if it were whole.
      if (length_ && received_ < *length_) {
        handle_.Close();
        throw RunError(kExitService, "transfer closed with " +
                                         std::to_string(*length_ - received_) +
                                         " bytes remaining to read");
      }
      return 0;
    }
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>({capacity, available, std::size_t{1} << 30}));
    Call([&] { return InternetReadFile(handle_.get(), buffer, wanted, &count); });
    received_ += count;
    return count;
  }

  std::size_t AnnouncedSize() const override {
    return length_ ? static_cast<std::size_t>(*length_) : 0;
  }

  std::string ContentType() const override { return content_type_; }

 private:
  // One blocking WinINet call under the watchdog; a failure throws.
  template <typename F>
  void Call(F call) {
    watchdog_.Begin(handle_.get(), std::chrono::seconds(stall_timeout_s_));
    const BOOL done = call();
    const DWORD error = done ? 0 : GetLastError();
    const Watchdog::Verdict verdict = watchdog_.End();
    if (verdict != Watchdog::Verdict::kFinished) handle_.Forget();
    ThrowIfInterrupted();
    if (verdict == Watchdog::Verdict::kInterrupted) {
      ThrowInterrupted();
    }
    if (verdict == Watchdog::Verdict::kTimedOut || (!done && IsTimeoutError(error))) {
      handle_.Close();
      throw RunError(kExitService, NothingSentMessage(stall_timeout_s_));
    }
    if (!done) {
      handle_.Close();
      throw ClientError(error);
    }
  }

  Watchdog& watchdog_;
  InternetHandle handle_;
  std::optional<std::uint64_t> length_;  // the Content-Length, where it counts
  std::string content_type_;
  std::uint64_t received_ = 0;
  long stall_timeout_s_;
};

class WinInetSession : public HttpSession {
 public:
  explicit WinInetSession(const HttpClientOptions& options) : options_(options) {
    Start();
  }

  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override {
    // A session the watchdog had to close is replaced; the run goes on with
    // a new one as if only the connection had been lost.
    if (!session_) Start();
    std::string target = address;
    for (int redirects = 0;; ++redirects) {
      InternetHandle request = Open(target);
      const DWORD status = StatusOf(request.get());
      if (status == 0) {
        // No status line came at all: the connection ended before any byte
        // of the answer. Wine's WinINet reports a reset so or as an error,
        // by the timing of the reset against its read; both are the same
        // failure, which a resend may mend.
        throw RequestError(RequestFailure::kReset,
                           _("the connection to the service was cut before any byte of its answer"));
      }
      if (IsFollowedRedirect(status)) {
        if (std::optional<std::string> location =
                QueryHeader(request.get(), HTTP_QUERY_LOCATION)) {
          if (redirects == kMaxRedirects) {
            throw RunError(kExitService, Format(_("the service sent more than %s redirects in a row"),
                                                {std::to_string(kMaxRedirects)}));
          }
          target = ResolveLocation(target, *location);
          const std::string scheme = SchemeOf(target);
          if (scheme != "http" && scheme != "https") {
            // TRANSLATORS: the scheme of the address redirected to (ftp, file).
            throw RunError(kExitService,
                           Format(_("the service redirected to a \"%s\" address; only http and "
                                    "https are followed"),
                                  {ShownServiceText(PrintableLine(scheme.substr(0, 20)))}));
          }
          continue;
        }
      }
      if (status < 200 || status > 299) {
        std::string message = Format(_("the service answered HTTP %s"), {std::to_string(status)});
        if (auto reason = QueryHeader(request.get(), HTTP_QUERY_STATUS_TEXT)) {
          std::string text = ServiceText(*reason, target);
          if (!text.empty()) {
            message = Format(_("the service answered HTTP %s %s"),
                             {std::to_string(status), ShownServiceText(text)});
          }
        }
        throw RequestError(RequestFailure::kStatus, message, static_cast<long>(status),
                           RetryAfter(request.get()));
      }
      const FramingFields framing = {
          HeaderFields(request.get(), HTTP_QUERY_CONTENT_LENGTH),
          HeaderFields(request.get(), HTTP_QUERY_CONTENT_ENCODING),
          HeaderFields(request.get(), HTTP_QUERY_TRANSFER_ENCODING)};
      if (std::optional<std::string> problem = FramingProblem(framing)) {
        throw RunError(kExitService, *problem);
      }
      // A chunked body carries its own end, which WinINet checks itself; a
      // length counts otherwise. (Wine's WinINet takes a chunked body that
      // stops between two chunks for a whole one; nothing here can tell.)
      std::optional<std::uint64_t> length;
      std::optional<std::string> coding =
          QueryHeader(request.get(), HTTP_QUERY_TRANSFER_ENCODING);
      if (!coding || Lowercase(*coding).find("chunked") == std::string::npos) {
        length = ParseLength(QueryHeader(request.get(), HTTP_QUERY_CONTENT_LENGTH));
      }
      std::string type = PrintableLine(
          QueryHeader(request.get(), HTTP_QUERY_CONTENT_TYPE).value_or("").substr(0, 200));
      return std::make_unique<WinInetRequest>(watchdog_, std::move(request), length,
                                              std::move(type), options_.stall_timeout_s);
    }
  }

 private:
  void Start() {
    // No proxy of our own, no bypass list: the system's configuration.
    session_ = InternetHandle(InternetOpenA(options_.agent.c_str(),
                                            INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                            nullptr, 0));
    if (!session_) {
      throw RunError(kExitService,
                     Format(_("cannot start the HTTP client: %s"), {ClientMessage(GetLastError())}));
    }
    // The requests inherit these; the watchdog stands behind them.
    SetTimeout(session_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, options_.connect_timeout_s);
    SetTimeout(session_.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, options_.stall_timeout_s);
    SetTimeout(session_.get(), INTERNET_OPTION_SEND_TIMEOUT, options_.stall_timeout_s);
  }

  static void SetTimeout(HINTERNET handle, DWORD option, long seconds) {
    if (seconds <= 0) return;  // WinINet's own default
    DWORD milliseconds = static_cast<DWORD>(std::min(seconds, 86400L) * 1000);
    InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
  }

  // Connects, sends the request and waits for the answer's head: the service
  // has the connect time to accept and the stall time to start answering.
  InternetHandle Open(const std::string& address) {
    const long limit_s = options_.connect_timeout_s > 0 && options_.stall_timeout_s > 0
                             ? options_.connect_timeout_s + options_.stall_timeout_s
                             : 0;
    watchdog_.Begin(session_.get(), std::chrono::seconds(limit_s));
    InternetHandle request(
        InternetOpenUrlA(session_.get(), address.c_str(), nullptr, 0, kOpenFlags, 0));
    const DWORD error = request ? 0 : GetLastError();
    const Watchdog::Verdict verdict = watchdog_.End();
    // Closing the session closed its requests with it.
    if (verdict != Watchdog::Verdict::kFinished) {
      session_.Forget();
      request.Forget();
    }
    ThrowIfInterrupted();
    if (verdict == Watchdog::Verdict::kInterrupted) {
      ThrowInterrupted();
    }
    if (verdict == Watchdog::Verdict::kTimedOut) {
      throw RunError(kExitService, NothingSentMessage(options_.stall_timeout_s));
    }
    if (!request) {
      if (IsTimeoutError(error)) {
        throw RunError(kExitService,
                       Format(_("the service did not answer: no connection within %s seconds"),
                              {std::to_string(options_.connect_timeout_s)}));
      }
      throw ClientError(error);
    }
    return request;
  }

  static DWORD StatusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    DWORD index = 0;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                        &status, &size, &index)) {
      throw RunError(kExitService, Format(_("the service's answer has no HTTP status: %s"),
                                          {ClientMessage(GetLastError())}));
    }
    return status;
  }

  HttpClientOptions options_;
  Watchdog watchdog_;  // before the handles: it outlives every call on them
  InternetHandle session_;
};

}  // namespace

std::unique_ptr<HttpSession> InternetOpen(const HttpClientOptions& options) {
  return std::make_unique<WinInetSession>(options);
}

}  // namespace toshokan

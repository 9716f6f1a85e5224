// The HTTP client over libcurl. One easy handle serves every request of the
// session, driven through a multi handle so that the body is pulled by Read()
// in small slices: the caller sees Ctrl-C within a tenth of a second, and only
// a little of the answer is ever held here.

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "retrieval/http/client_message.h"
#include "retrieval/http/http_client.h"

namespace toshokan {

namespace {

// The longest one slice of network work blocks before the interrupt flag is
// looked at again.
constexpr long kSliceMs = 100;
// Body bytes beyond this wait inside libcurl (the transfer is paused) until
// the caller has read what is here.
constexpr std::size_t kBodyBufferLimit = 64 * 1024;

void InitCurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw RunError(kExitService, Format(_("cannot start the HTTP client: %s"),
                                        {curl_easy_strerror(result)}));
  }
}

using Clock = std::chrono::steady_clock;

class CurlSession;

class CurlRequest : public HttpRequest {
 public:
  CurlRequest(CurlSession* session, unsigned generation)
      : session_(session), generation_(generation) {}
  ~CurlRequest() override;
  std::size_t Read(char* buffer, std::size_t capacity) override;
  std::size_t AnnouncedSize() const override;
  std::string ContentType() const override;

 private:
  CurlSession* session_;
  unsigned generation_;
};

class CurlSession : public HttpSession {
 public:
  explicit CurlSession(const HttpClientOptions& options);
  ~CurlSession() override;
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override;

  // For CurlRequest.
  std::size_t ReadBody(unsigned generation, char* buffer, std::size_t capacity);
  std::size_t AnnouncedSize(unsigned generation) const;
  std::string ContentType(unsigned generation) const;
  void Release(unsigned generation);

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  void Attach(const std::string& address);
  void Detach();
  void DriveSlice();
  void CheckHead();
  [[noreturn]] void ThrowTransferError();
  void NoteActivity();

  const std::chrono::seconds connect_timeout_;
  const std::chrono::seconds stall_timeout_;

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // The transfer in progress; reset by Attach().
  unsigned generation_ = 0;
  bool attached_ = false;
  std::string address_;
  std::string body_;
  std::size_t body_read_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  bool head_done_ = false;
  long block_status_ = 0;
  std::string block_reason_;
  bool block_has_location_ = false;
  // The head's fields that frame the body, and the rest that count.
  FramingFields block_framing_;
  std::string block_content_type_;
  std::string block_retry_after_;
  std::optional<std::string> framing_problem_;
  long status_ = 0;
  std::string reason_;
  std::string content_type_;
  std::string retry_after_;
  bool request_sent_ = false;
  Clock::time_point stall_deadline_;
};

CurlSession::CurlSession(const HttpClientOptions& options)
    : connect_timeout_(std::max(0L, options.connect_timeout_s)),
      stall_timeout_(std::max(0L, options.stall_timeout_s)) {
  InitCurlOnce();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (multi_ == nullptr || easy_ == nullptr) {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    throw RunError(kExitService, _("cannot start the HTTP client"));
  }
  // Nothing between here and the service may answer from a cache.
  headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
  headers_ = curl_slist_append(headers_, "Pragma: no-cache");

  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.agent.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  // No low-speed limit of libcurl's: it averages the rate over seconds, so a
  // byte every two seconds failed a three-second limit. The stall clock of
  // DriveSlice counts from the last byte instead.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // The certificate and the host name are always checked; a private
  // certificate authority is trusted by naming it, never by looking away.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_bundle.empty()) {
    curl_easy_setopt(easy_, CURLOPT_CAINFO, options.ca_bundle.c_str());
  }
  if (!options.ca_directory.empty()) {
    curl_easy_setopt(easy_, CURLOPT_CAPATH, options.ca_directory.c_str());
  }
  // The answers are small XML documents; HTTP/1.1 keeps pausing the body
  // simple and the connection reusable.
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // A proxy's answer to CONNECT is not the service's head.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlSession::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlSession::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CurlSession::~CurlSession() {
  Detach();
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
}

std::unique_ptr<HttpRequest> CurlSession::OpenUrl(const std::string& address) {
  ThrowIfInterrupted();
  Attach(address);
  // From here on the request object owns the transfer: whatever is thrown,
  // its destructor takes the handle out of the multi handle again.
  auto request = std::make_unique<CurlRequest>(this, generation_);
  while (!head_done_ && body_.empty() && !done_) DriveSlice();
  // The head's own verdict first: libcurl may fail the body of a head that
  // is refused here anyway (a coding it cannot undo).
  if (head_done_) CheckHead();
  if (done_ && result_ != CURLE_OK) ThrowTransferError();
  if (!head_done_) CheckHead();
  return request;
}

void CurlSession::Attach(const std::string& address) {
  // One easy handle serves one transfer at a time: a request still open is
  // abandoned, and its later reads fail.
  Detach();
  ++generation_;
  address_ = address;
  body_.clear();
  body_read_ = 0;
  paused_ = false;
  done_ = false;
  result_ = CURLE_OK;
  head_done_ = false;
  block_status_ = 0;
  block_reason_.clear();
  block_has_location_ = false;
  block_framing_ = {};
  block_content_type_.clear();
  block_retry_after_.clear();
  framing_problem_.reset();
  status_ = 0;
  reason_.clear();
  content_type_.clear();
  retry_after_.clear();
  request_sent_ = false;
  error_buffer_[0] = '\0';
  // The service has the connect time to accept and the stall time to start
  // answering.
  stall_deadline_ = Clock::now() + connect_timeout_ + stall_timeout_;

  curl_easy_setopt(easy_, CURLOPT_URL, address_.c_str());
  CURLMcode added = curl_multi_add_handle(multi_, easy_);
  if (added != CURLM_OK) {
    throw RunError(kExitService,
                   Format(_("cannot start the request: %s"), {curl_multi_strerror(added)}));
  }
  attached_ = true;
}

void CurlSession::Detach() {
  if (!attached_) return;
  // A finished transfer leaves its connection in the multi handle's cache
  // for the next request; an unfinished one has its connection closed.
  curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
}

std::size_t CurlSession::AnnouncedSize(unsigned generation) const {
  if (generation != generation_ || !attached_) return 0;
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
          CURLE_OK ||
      length < 0) {
    return 0;
  }
  return static_cast<std::size_t>(length);
}

std::string CurlSession::ContentType(unsigned generation) const {
  return generation == generation_ ? content_type_ : std::string();
}

void CurlSession::Release(unsigned generation) {
  if (generation == generation_) Detach();
}

void CurlSession::DriveSlice() {
  ThrowIfInterrupted();
  const std::size_t buffered = body_.size();
  const bool head_done = head_done_;
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_, &running);
  if (code != CURLM_OK) {
    throw RunError(kExitService,
                   Format(_("the HTTP client failed: %s"), {curl_multi_strerror(code)}));
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      done_ = true;
      result_ = message->data.result;
    }
  }
  // Something arrived: let the caller look at it before waiting again.
  if (done_ || head_done_ != head_done || body_.size() != buffered || paused_) {
    return;
  }
  // Once the request is on its way, the service has the stall time to
  // start answering, whatever the connection took.
  if (!request_sent_) {
    curl_off_t sent_after_us = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &sent_after_us) == CURLE_OK &&
        sent_after_us > 0) {
      request_sent_ = true;
      NoteActivity();
    }
  }
  // The stall clock: the time since the last byte (or since the request
  // went out), whatever the pace of the bytes before it.
  if (stall_timeout_.count() > 0 && Clock::now() >= stall_deadline_) {
    throw RunError(kExitService, Format(_("the service sent nothing for %s seconds"),
                                        {std::to_string(stall_timeout_.count())}));
  }
  // Waits for the sockets or libcurl's own timers, whichever comes first; a
  // signal ends the wait early.
  code = curl_multi_poll(multi_, nullptr, 0, kSliceMs, nullptr);
  if (code != CURLM_OK) {
    throw RunError(kExitService,
                   Format(_("the HTTP client failed: %s"), {curl_multi_strerror(code)}));
  }
}

std::size_t CurlSession::ReadBody(unsigned generation, char* buffer,
                                  std::size_t capacity) {
  if (generation != generation_ || !attached_) {
    throw RunError(kExitService, _("the request was closed before it was read"));
  }
  if (capacity == 0) return 0;
  for (;;) {
    if (body_read_ < body_.size()) {
      std::size_t count = std::min(capacity, body_.size() - body_read_);
      std::memcpy(buffer, body_.data() + body_read_, count);
      body_read_ += count;
      NoteActivity();  // the caller's time is not the service's
      if (body_read_ == body_.size()) {
        body_.clear();
        body_read_ = 0;
      }
      return count;
    }
    if (done_) {
      if (result_ != CURLE_OK) ThrowTransferError();
      return 0;
    }
    ThrowIfInterrupted();
    if (paused_) {
      // The buffer is drained: let libcurl hand over what it held back.
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      continue;
    }
    DriveSlice();
  }
}

void CurlSession::NoteActivity() { stall_deadline_ = Clock::now() + stall_timeout_; }

// libcurl's words for what is met most, after our own where a person reads
// them in another language than libcurl's English: a pattern for them, or
// nullptr where libcurl's words stand alone.
const char* TransferErrorLine(CURLcode result, RequestFailure failure) {
  if (CurrentMessageLanguage() == MessageLanguage::kEnglish) return nullptr;
  // TRANSLATORS: each of these is followed by libcurl's English words in
  // parentheses.
  if (result == CURLE_COULDNT_CONNECT) return N_("cannot connect to the service (%s)");
  if (result == CURLE_COULDNT_RESOLVE_HOST) {
    return N_("the service's host name cannot be resolved (%s)");
  }
  if (failure == RequestFailure::kReset) return N_("the connection to the service was cut (%s)");
  if (result == CURLE_OPERATION_TIMEDOUT) return N_("the service did not answer in time (%s)");
  return nullptr;
}

// The seconds a Retry-After value asks for: whole seconds, or an HTTP date
// counted from now.
std::optional<long> RetryAfter(const std::string& value) {
  if (value.empty()) return std::nullopt;
  if (std::optional<long> seconds = RetryAfterSeconds(value)) return seconds;
  const std::time_t when = curl_getdate(value.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  const std::time_t now = std::time(nullptr);
  return when > now ? static_cast<long>(std::min<std::time_t>(when - now, 86400 * 366)) : 0L;
}

void CurlSession::CheckHead() {
  long status = status_;
  std::string reason = reason_;
  if (!head_done_) {
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    reason.clear();
  }
  if (status < 200 || status > 299) {
    // TRANSLATORS: the HTTP status number, then the service's reason phrase.
    const std::string message =
        reason.empty() ? Format(_("the service answered HTTP %s"), {std::to_string(status)})
                       : Format(_("the service answered HTTP %s %s"),
                                {std::to_string(status), ShownServiceText(reason)});
    throw RequestError(RequestFailure::kStatus, ScrubClientMessage(message, address_),
                       status, RetryAfter(retry_after_));
  }
  if (framing_problem_) throw RunError(kExitService, *framing_problem_);
}

void CurlSession::ThrowTransferError() {
  std::string message =
      error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(result_);
  long os_error = 0;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_error);
  RequestFailure failure = RequestFailure::kOther;
  if (result_ == CURLE_COULDNT_CONNECT) {
    failure = os_error == EHOSTUNREACH || os_error == ENETUNREACH ? RequestFailure::kNoRoute
              : os_error == ECONNREFUSED                         ? RequestFailure::kRefused
                                                                 : RequestFailure::kOther;
  } else if (((result_ == CURLE_RECV_ERROR || result_ == CURLE_SEND_ERROR) &&
              os_error == ECONNRESET) ||
             result_ == CURLE_GOT_NOTHING) {
    // A connection closed before any byte of the answer is cut as a reset
    // is (WinINet does not tell the two apart): a resend may mend either.
    failure = RequestFailure::kReset;
  }
  if (const char* line = TransferErrorLine(result_, failure)) {
    message = Format(_(line), {message});
  }
  throw RequestError(failure, ScrubClientMessage(message, address_));
}

// libcurl hands over every header line of every response, redirects and
// interim answers included; the head that counts is the first that libcurl
// will not follow past.
size_t CurlSession::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  session->NoteActivity();
  std::string_view line(data, size * count);
  if (session->head_done_) return size * count;  // trailers of a chunked body
  if (line.substr(0, 5) == "HTTP/") {
    session->block_status_ = 0;
    session->block_reason_.clear();
    session->block_has_location_ = false;
    session->block_framing_ = {};
    session->block_content_type_.clear();
    session->block_retry_after_.clear();
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      std::string_view digits = line.substr(space + 1, 3);
      if (std::all_of(digits.begin(), digits.end(),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        session->block_status_ = std::stol(std::string(digits));
        std::string_view rest = line.substr(space + 4);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        session->block_reason_ = ReasonPhraseForMessage(rest);
      }
    }
  } else if (line == "\r\n" || line == "\n") {
    long status = session->block_status_;
    bool interim = status >= 100 && status <= 199;
    bool followed = status >= 300 && status <= 399 && session->block_has_location_;
    if (!interim && !followed) {
      session->head_done_ = true;
      session->status_ = status;
      session->reason_ = session->block_reason_;
      session->framing_problem_ = FramingProblem(session->block_framing_);
      session->content_type_ = session->block_content_type_;
      session->retry_after_ = session->block_retry_after_;
    }
  } else {
    std::size_t colon = line.find(':');
    std::string name(line.substr(0, std::min(colon, std::size_t{32})));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "location") session->block_has_location_ = true;
    if (colon != std::string_view::npos) {
      const std::string_view value = line.substr(colon + 1);
      FramingFields& framing = session->block_framing_;
      std::vector<std::string>* list = name == "content-length"      ? &framing.content_lengths
                                       : name == "content-encoding"  ? &framing.content_encodings
                                       : name == "transfer-encoding" ? &framing.transfer_encodings
                                                                     : nullptr;
      if (list != nullptr && list->size() < 64) list->emplace_back(value);
      if (name == "content-type") session->block_content_type_ = PrintableLine(value.substr(0, 200));
      if (name == "retry-after") session->block_retry_after_ = PrintableLine(value.substr(0, 100));
    }
  }
  return size * count;
}

size_t CurlSession::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  if (session->body_.size() - session->body_read_ >= kBodyBufferLimit) {
    session->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  session->body_.append(data, size * count);
  session->NoteActivity();
  return size * count;
}

CurlRequest::~CurlRequest() { session_->Release(generation_); }

std::size_t CurlRequest::Read(char* buffer, std::size_t capacity) {
  return session_->ReadBody(generation_, buffer, capacity);
}

std::size_t CurlRequest::AnnouncedSize() const {
  return session_->AnnouncedSize(generation_);
}

std::string CurlRequest::ContentType() const { return session_->ContentType(generation_); }

}  // namespace

std::unique_ptr<HttpSession> InternetOpen(const HttpClientOptions& options) {
  return std::make_unique<CurlSession>(options);
}

}  // namespace toshokan

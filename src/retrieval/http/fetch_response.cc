#include "retrieval/http/fetch_response.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "base/file_open.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "query/api_vocabulary.h"
#include "base/wait.h"

namespace toshokan {
namespace {

// Reads are gathered into pieces of at least this much (a read may bring
// less than it asks), so that the file is written in large calls.
constexpr std::size_t kPieceSize = 44 * kFetchChunkSize;

std::string OverLimit(std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (max_bytes % kMiB == 0) {
    return Format(_("the answer is larger than %s MB, the limit set by "
                    "TOSHOKAN_MAX_ANSWER_MB (max_answer_mb)"),
                  {std::to_string(max_bytes / kMiB)});
  }
  return Format(_("the answer is larger than %s bytes, the limit set by "
                  "TOSHOKAN_MAX_ANSWER_MB (max_answer_mb)"),
                {std::to_string(max_bytes)});
}

// The longest wait a Retry-After may ask for and be kept to whatever the
// time limit; a longer one only where it ends within the limit.
constexpr long kLongestRetryAfterS = 60;
// Without a check time limit, the longest a Retry-After is waited for.
constexpr long kLongestUnlimitedRetryAfterS = 900;
// The doubling of the retry delay stops here: ten resends after a delay of
// minutes would otherwise wait for days.
constexpr long long kLongestDoubledDelayMs = 60'000;

using Clock = std::chrono::steady_clock;

// A request whose first bytes were read as soon as it was open: a reset
// before any byte of the body is a failure that a resend may mend, and the
// resend must come before anything is stored.
class ReadAheadRequest : public HttpRequest {
 public:
  // A failed first read throws out of the constructor, so it reaches the retry loop of
  // FetchResponse just as a failed open does.
  explicit ReadAheadRequest(std::unique_ptr<HttpRequest> request)
      : request_(std::move(request)),
        ahead_(std::make_unique_for_overwrite<char[]>(kFetchChunkSize)) {
    size_ = request_->Read(ahead_.get(), kFetchChunkSize);
    // An empty first read is the end of the body; it is remembered so that the inner request is
    // not read again past its end.
    ended_ = size_ == 0;
  }

  // Hands out the held bytes first, over several calls if `capacity` is small, and does not top
  // them up with fresh ones. A short count is therefore normal, and only 0 means the end.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (taken_ < size_) {
      const std::size_t count = std::min(capacity, size_ - taken_);
      std::memcpy(buffer, ahead_.get() + taken_, count);
      taken_ += count;
      return count;
    }
    if (ended_) return 0;
    return request_->Read(buffer, capacity);
  }
  std::size_t AnnouncedSize() const override { return request_->AnnouncedSize(); }
  std::string ContentType() const override { return request_->ContentType(); }

 private:
  std::unique_ptr<HttpRequest> request_;
  PieceBuffer ahead_;
  std::size_t size_ = 0;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

// A failure that passes: the service busy or briefly away.
bool IsPassing(const RequestError& error) {
  // A status such as 500 and a missing route both give false, so they are reported at once.
  switch (error.failure()) {
    case RequestFailure::kStatus: {
      const long status = error.http_status();
      return status == 429 || status == 502 || status == 503 || status == 504;
    }
    case RequestFailure::kRefused:
    case RequestFailure::kReset:
      return true;
    default:
      return false;
  }
}

// The delay before resend number `resent` + 1 where the service asked for
// no wait: doubled each time until a minute; a delay set longer stays.
long long DoubledDelay(long delay_ms, long resent) {
  const long long ceiling = std::max<long long>(kLongestDoubledDelayMs, delay_ms);
  long long wait = delay_ms;
  for (long i = 0; i < resent && wait < ceiling; ++i) wait *= 2;
  return std::min(wait, ceiling);
}

// "2", "0.25": the seconds of a wait.
std::string SecondsText(long long milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  if (const long long rest = milliseconds % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

// A refusal's line, with what to do next at its end: the file, the address
// and the cause fill it.
const char* RefusalLine(const RequestError& error, std::string_view address,
                        bool first_request) {
  // TRANSLATORS: the XML file, the request address, then why it failed.
  const char* const kBaseAddress =
      N_("%s: %s: %s; check the base address (TOSHOKAN_BASE_URL or base_url)");
  const char* const kPlain = "%s: %s: %s";
  switch (error.failure()) {
    case RequestFailure::kStatus: {
      const long status = error.http_status();
      if (status == 401 || status == 403) {
        // TRANSLATORS: the XML file, the request address, then why it failed.
        return N_("%s: %s: %s; check the application key (TOSHOKAN_APPKEY or appkey)");
      }
      const std::string_view query = address.substr(std::min(address.find('?'), address.size()));
      if (status == 400 && query.find(api::kGeocodeKey) != std::string_view::npos) {
        // TRANSLATORS: the XML file, the request address, then why it failed.
        return N_("%s: %s: %s; geo takes longitude first, then latitude, "
                  "e.g. geo139.631363,35.509853");
      }
      if (status == 404 && first_request) return kBaseAddress;
      return kPlain;
    }
    case RequestFailure::kRefused:
    case RequestFailure::kNoRoute:
      return kBaseAddress;
    default:
      return kPlain;
  }
}

}  // namespace

// The content type is asked of `request_`, as the parameter has been moved from by then; this
// relies on `request_` being declared first. It is stored because the request is dropped at the
// end of the body.
ResponseStream::ResponseStream(std::unique_ptr<HttpRequest> request,
                               std::unique_ptr<AtomicFile> file,
                               std::string xml_file_name,
                               std::string shown_address, std::uint64_t max_bytes)
    : request_(std::move(request)),
      file_(std::move(file)),
      xml_file_name_(std::move(xml_file_name)),
      shown_address_(std::move(shown_address)),
      max_bytes_(max_bytes),
      content_type_(request_ ? request_->ContentType() : std::string()) {}

ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

// The view points into `piece_`, so the next call overwrites what it shows.
std::string_view ResponseStream::Next() { return Next(piece_); }

std::string_view ResponseStream::Next(PieceBuffer& piece) {
  if (!request_) return {};
  // Room for one more full read past the piece's size.
  if (!piece) piece = std::make_unique_for_overwrite<char[]>(kPieceSize + kFetchChunkSize);
  std::size_t filled = 0;
  try {
    while (filled < kPieceSize) {
      const std::size_t count = request_->Read(piece.get() + filled, kFetchChunkSize);
      if (count == 0) {
        request_.reset();
        break;
      }
      if (count > kFetchChunkSize) {
        throw RunError(kExitService, _("the HTTP client read more than it was asked"));
      }
      filled += count;
      size_ += count;
      if (size_ > max_bytes_) throw RunError(kExitService, OverLimit(max_bytes_));
    }
  } catch (const RunError& error) {
    Fail(error.status(), error.what());
  }
  const std::string_view read(piece.get(), filled);
  file_->Write(read);
  return read;
}

void ResponseStream::Replay(const std::function<void(std::string_view)>& to) {
  file_->Flush();
  std::FILE* stored = OpenFileForReading(file_->temporary_name());
  if (stored == nullptr) {
    throw RunError(kExitLocalFile,
                   Format(_("cannot read %s back: %s"), {xml_file_name_, std::strerror(errno)}));
  }
  const PieceBuffer piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  std::uint64_t left = size_;
  while (left > 0) {
    const std::size_t wanted =
        left < kPieceSize ? static_cast<std::size_t>(left) : kPieceSize;
    const std::size_t count = std::fread(piece.get(), 1, wanted, stored);
    if (count == 0) break;
    left -= count;
    try {
      to(std::string_view(piece.get(), count));
    } catch (...) {
      std::fclose(stored);
      throw;
    }
  }
  const bool failed = std::ferror(stored) != 0;
  std::fclose(stored);
  if (failed || left > 0) {
    throw RunError(kExitLocalFile, Format(_("cannot read %s back: the stored answer is shorter"),
                                          {xml_file_name_}));
  }
}

void ResponseStream::Commit() {
  // Ends the stream even if bytes were left unread. The caller must have read to the end first,
  // since what has been written by now is what is put in place.
  request_.reset();
  file_->Commit();
}

void ResponseStream::Fail(int status, const std::string& cause) const {
  throw RunError(status, xml_file_name_ + ": " + shown_address_ + ": " + cause);
}

ResponseStream FetchResponse(HttpSession& session, const std::string& address,
                             const std::string& xml_file_name,
                             std::uint64_t max_answer_bytes,
                             std::optional<std::chrono::milliseconds> time_left) {
  const std::string shown = MaskAppKey(address);
  const bool first_request = session.fetches++ == 0;
  const RetryPolicy& retry = session.retry;
  const Clock::time_point started = retry.now ? retry.now() : Clock::now();
  std::optional<Clock::time_point> limit_ends;
  if (time_left) {
    limit_ends = started + *time_left;
  } else if (retry.time_limit_s > 0) {
    limit_ends = started + std::chrono::seconds(retry.time_limit_s);
  }
  std::unique_ptr<HttpRequest> request;
  for (long resent = 0;; ++resent) {
    try {
      request = session.OpenUrl(address);
      if (request->AnnouncedSize() > max_answer_bytes) {
        throw RunError(kExitService, OverLimit(max_answer_bytes));
      }
      request = std::make_unique<ReadAheadRequest>(std::move(request));
      break;
    } catch (const RequestError& error) {
      request.reset();
      if (resent < retry.retries && retry.waiter != nullptr && IsPassing(error)) {
        const Clock::time_point now = retry.now ? retry.now() : Clock::now();
        const std::optional<long> asked = error.retry_after_s();
        long long wait = asked ? static_cast<long long>(*asked) * 1000
                               : DoubledDelay(retry.delay_ms, resent);
        // A service that asks for patience gets it, or nothing: a resend
        // sooner than it asked is one more request it said it cannot take.
        if (asked && *asked > kLongestRetryAfterS &&
            now + std::chrono::seconds(*asked) >
                limit_ends.value_or(started + std::chrono::seconds(kLongestUnlimitedRetryAfterS))) {
          // TRANSLATORS: the XML file, its address, why the request failed,
          // the seconds of the wait the service asked for (and, without a
          // limit, the most a run waits).
          throw RunError(
              kExitService,
              limit_ends
                  ? Format(_("%s: %s: %s; the service asks to be asked again in %s s, after "
                             "the check time limit (TOSHOKAN_CHECK_TIMEOUT_S or "
                             "check_timeout_s) runs out"),
                           {xml_file_name, shown, error.what(), SecondsText(wait)})
                  : Format(_("%s: %s: %s; the service asks to be asked again in %s s, longer "
                             "than the %s s waited at most without a check time limit"),
                           {xml_file_name, shown, error.what(), SecondsText(wait),
                            std::to_string(kLongestUnlimitedRetryAfterS)}));
        }
        if (limit_ends && now + std::chrono::milliseconds(wait) > *limit_ends) {
          // TRANSLATORS: the XML file, its address, why the request failed,
          // the seconds of the wait before the next try.
          throw RunError(kExitService,
                         Format(_("%s: %s: %s; trying again in %s s would end after the check "
                                  "time limit (TOSHOKAN_CHECK_TIMEOUT_S or check_timeout_s) "
                                  "runs out"),
                                {xml_file_name, shown, error.what(), SecondsText(wait)}));
        }
        if (retry.warn) {
          // TRANSLATORS: the XML file, why the request failed, the seconds
          // of the wait, the number of this retry and of all retries.
          retry.warn("toshokan: " +
                     Format(_("%s: %s; trying again in %s s (retry %s of %s)"),
                            {xml_file_name, error.what(), SecondsText(wait),
                             std::to_string(resent + 1), std::to_string(retry.retries)}) +
                     "\n");
        }
        retry.waiter->Wait(static_cast<long>(wait));
        continue;
      }
      throw RunError(error.status(), Format(_(RefusalLine(error, address, first_request)),
                                            {xml_file_name, shown, error.what()}));
    } catch (const RunError& error) {
      throw RunError(error.status(), xml_file_name + ": " + shown + ": " + error.what());
    }
  }
  auto file = std::make_unique<AtomicFile>(xml_file_name, AtomicFile::Mode::kBinary);
  return ResponseStream(std::move(request), std::move(file), xml_file_name, shown,
                        max_answer_bytes);
}

ResponseText FetchResponse(HttpSession& session, const std::string& address,
                           const std::string& xml_file_name) {
  ResponseStream stream = FetchResponse(session, address, xml_file_name, kNoAnswerLimit);
  ResponseText response;
  // Only the end gives an empty piece. A failed read throws past Commit(), which leaves the
  // earlier file in place.
  for (std::string_view piece = stream.Next(); !piece.empty(); piece = stream.Next()) {
    response.text.append(piece);
  }
  stream.Commit();
  response.byte_count = response.text.size();
  return response;
}

// Changes only values whose key is exactly appkey, however many there are, and copies the rest:
// "/a?appkey=k&isbn=1#x" gives "/a?appkey=***&isbn=1#x".
std::string MaskAppKey(std::string_view address) {
  std::size_t query = address.find('?');
  if (query == std::string_view::npos) return std::string(address);
  std::size_t query_end = address.find('#', query);
  if (query_end == std::string_view::npos) query_end = address.size();

  std::string masked(address.substr(0, query + 1));
  std::size_t start = query + 1;
  while (start <= query_end) {
    std::size_t end = address.find('&', start);
    // An '&' inside the fragment separates nothing, so the pair is clipped at the '#'. The last
    // pair ends at `query_end`, which puts `start` one past it and stops the loop.
    if (end == std::string_view::npos || end > query_end) end = query_end;
    std::string_view pair = address.substr(start, end - start);
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == "appkey") {
      masked.append(pair.substr(0, equals + 1)).append("***");
    } else {
      masked.append(pair);
    }
    if (end < query_end) masked.push_back('&');
    start = end + 1;
  }
  masked.append(address.substr(query_end));
  return masked;
}

}  // namespace toshokan

#include "retrieval/scan/convert_and_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/messages.h"
#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "query/api_vocabulary.h"
#include "retrieval/scan/answer_start.h"
#include "retrieval/storage/atomic_file.h"

namespace toshokan {
namespace {

constexpr std::string_view kSession = api::kSessionElement;
constexpr std::string_view kContinue = api::kContinueElement;
constexpr std::size_t kLongestWord = std::max(kSession.size(), kContinue.size());

bool IsSeparator(char c) { return c == '<' || c == '>' || c == '\n'; }

std::size_t FindSeparator(std::string_view text, std::size_t from) {
  while (from < text.size() && !IsSeparator(text[from])) ++from;
  return from;
}

/// The first separator at or after `from`; the text's size when none. The
/// answers run to many megabytes, so most of the text is passed over sixteen
/// bytes at a time where the processor allows.
std::size_t FindSeparatorFast(std::string_view text, std::size_t from);

/// Where the first "session" or "continue" at or after `from` starts, or
/// npos; candidates are found by their first and last letters sixteen places
/// at a time where the processor allows.
std::size_t FindWord(std::string_view text, std::size_t from);

#if defined(__SSE2__)

std::size_t FindSeparatorFast(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i lf = _mm_set1_epi8('\n');
  while (from + 16 <= text.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, lt), _mm_cmpeq_epi8(chunk, gt)),
        _mm_cmpeq_epi8(chunk, lf));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
    from += 16;
  }
  return FindSeparator(text, from);
}

std::size_t FindWord(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t s_last = kSession.size() - 1;
  const std::size_t c_last = kContinue.size() - 1;
  const __m128i s_first = _mm_set1_epi8(kSession.front());
  const __m128i s_end = _mm_set1_epi8(kSession.back());
  const __m128i c_first = _mm_set1_epi8(kContinue.front());
  const __m128i c_end = _mm_set1_epi8(kContinue.back());
  while (from + kLongestWord + 15 <= text.size()) {
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const __m128i s_at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + s_last));
    const __m128i c_at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + c_last));
    const __m128i hit = _mm_or_si128(
        _mm_and_si128(_mm_cmpeq_epi8(at, s_first), _mm_cmpeq_epi8(s_at, s_end)),
        _mm_and_si128(_mm_cmpeq_epi8(at, c_first), _mm_cmpeq_epi8(c_at, c_end)));
    int mask = _mm_movemask_epi8(hit);
    while (mask != 0) {
      const std::size_t i = from + static_cast<std::size_t>(__builtin_ctz(mask));
      const std::string_view rest = text.substr(i);
      if (rest.starts_with(kSession) || rest.starts_with(kContinue)) return i;
      mask &= mask - 1;
    }
    from += 16;
  }
  const std::size_t session = text.find(kSession, from);
  const std::size_t continue_at = text.find(kContinue, from);
  return std::min(session, continue_at);
}

#else

std::size_t FindSeparatorFast(std::string_view text, std::size_t from) {
  return FindSeparator(text, from);
}

std::size_t FindWord(std::string_view text, std::size_t from) {
  return std::min(text.find(kSession, from), text.find(kContinue, from));
}

#endif

/// The start of the token that holds place `at`, looking back no further
/// than `from`.
std::size_t TokenStart(std::string_view text, std::size_t from, std::size_t at) {
  while (at > from && !IsSeparator(text[at - 1])) --at;
  return at;
}

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// The scan jumps from one place where "session" or "continue" is written to
// the next, and looks at the token around it; every other token is passed
// over unseen. A token cut by the end of a piece is followed into the next
// one, keeping only what decides it: whether it is a closing tag, which
// word it holds, its last bytes (a word may be cut too) and, for a value,
// what the value needs.

void ResponseScanner::StartToken(Want kind) {
  in_token_ = true;
  token_kind_ = kind;
  token_size_ = 0;
  closing_ = false;
  names_session_ = false;
  names_continue_ = false;
  tail_size_ = 0;
  value_.clear();
  number_ = Number::kSpace;
  negative_ = false;
  magnitude_ = 0;
}

void ResponseScanner::ContinueToken(std::string_view bytes) {
  if (bytes.empty()) return;
  if (token_size_ == 0) closing_ = bytes.front() == '/';
  token_size_ += bytes.size();
  switch (token_kind_) {
    case Want::kToken: {
      // A word cut between the last piece and this one.
      char joined[sizeof tail_ + kLongestWord];
      std::memcpy(joined, tail_, tail_size_);
      const std::size_t head = std::min(bytes.size(), kLongestWord - 1);
      std::memcpy(joined + tail_size_, bytes.data(), head);
      const std::string_view seam(joined, tail_size_ + head);
      names_session_ = names_session_ || seam.find(kSession) != std::string_view::npos ||
                       bytes.find(kSession) != std::string_view::npos;
      names_continue_ = names_continue_ ||
                        seam.find(kContinue) != std::string_view::npos ||
                        bytes.find(kContinue) != std::string_view::npos;
      const std::string_view last =
          std::string_view(seam).substr(seam.size() - std::min(seam.size(), kLongestWord - 1));
      const std::string_view end =
          bytes.size() >= kLongestWord - 1 ? bytes.substr(bytes.size() - (kLongestWord - 1))
                                           : last;
      tail_size_ = end.size();
      std::memmove(tail_, end.data(), tail_size_);
      return;
    }
    case Want::kSession:
      if (value_.size() <= kSessionLimit) {
        value_.append(bytes.substr(0, kSessionLimit + 1 - value_.size()));
      }
      return;
    case Want::kContinue:
      // Decimal conversion as the C library does it: leading white space,
      // an optional sign, digits; no digits gives 0. Clamped to int.
      for (const char c : bytes) {
        if (number_ == Number::kEnd) return;
        if (number_ == Number::kSpace) {
          if (IsCSpace(c)) continue;
          number_ = Number::kDigits;
          if (c == '+' || c == '-') {
            negative_ = c == '-';
            continue;
          }
        }
        if (c < '0' || c > '9') {
          number_ = Number::kEnd;
          return;
        }
        if (magnitude_ <= static_cast<long long>(INT_MAX) + 1) {
          magnitude_ = magnitude_ * 10 + (c - '0');
        }
      }
      return;
  }
}

void ResponseScanner::EndToken() {
  in_token_ = false;
  switch (token_kind_) {
    case Want::kToken:
      // A closing tag does not count.
      if (closing_) return;
      if (names_session_) {
        want_ = Want::kSession;
      } else if (names_continue_) {
        want_ = Want::kContinue;
      }
      return;
    case Want::kSession:
      want_ = Want::kToken;
      if (token_size_ > kSessionLimit) {
        if (overlong_session_ == 0) overlong_session_ = token_size_;
        return;
      }
      session_ = value_;
      return;
    case Want::kContinue: {
      want_ = Want::kToken;
      long long value = negative_ ? -magnitude_ : magnitude_;
      value = std::clamp<long long>(value, INT_MIN, INT_MAX);
      continue_values_.Add(static_cast<int>(value));
      return;
    }
  }
}

void ResponseScanner::Feed(std::string_view piece) {
  std::size_t pos = 0;
  if (in_token_) {
    const std::size_t end = FindSeparatorFast(piece, 0);
    ContinueToken(piece.substr(0, end));
    if (end == piece.size()) return;
    EndToken();
    pos = end;
  }
  while (pos < piece.size()) {
    if (want_ != Want::kToken) {
      // The value token, whatever it holds, is not examined itself.
      while (pos < piece.size() && IsSeparator(piece[pos])) ++pos;
      if (pos == piece.size()) return;
      const std::size_t end = FindSeparatorFast(piece, pos + 1);
      StartToken(want_);
      ContinueToken(piece.substr(pos, end - pos));
      if (end == piece.size()) return;
      EndToken();
      pos = end;
      continue;
    }
    const std::size_t word = FindWord(piece, pos);
    if (word == std::string_view::npos) {
      // The piece's last token may go on in the next piece, or hold the
      // start of a word.
      std::size_t start = piece.size();
      while (start > pos && !IsSeparator(piece[start - 1])) --start;
      if (start == piece.size()) return;
      StartToken(Want::kToken);
      ContinueToken(piece.substr(start));
      return;
    }
    const std::size_t start = TokenStart(piece, pos, word);
    const std::size_t end = FindSeparatorFast(piece, word + 1);
    StartToken(Want::kToken);
    ContinueToken(piece.substr(start, end - start));
    if (end == piece.size()) return;
    EndToken();
    pos = end;
  }
}

void ResponseScanner::Finish() {
  if (in_token_) EndToken();
  if (overlong_session_ > 0) {
    throw RunError(kExitService,
                   Format(_("the service sent a session identifier of %s characters; "
                            "at most %s fit"),
                          {std::to_string(overlong_session_), std::to_string(kSessionLimit)}));
  }
}

int ResponseScanner::continue_value() const {
  return continue_values_.empty() ? 1 : continue_values_.last();
}

int ResponseScanner::Apply(QuerySettings& query, Console& console) const {
  if (session_) query.session = *session_;
  continue_values_.ForEach([&](int value) {
    char line[32];
    const int length = std::snprintf(line, sizeof line, "continue:%d\n", value);
    console.Print(std::string_view(line, static_cast<std::size_t>(length)));
  });
  return continue_value();
}

int ScanResponse(std::string_view text, QuerySettings& query,
                 Console& console) {
  ResponseScanner scanner;
  scanner.Feed(text);
  scanner.Finish();
  return scanner.Apply(query, console);
}

namespace {

/// The row's text file while the answer comes in. A file that cannot be
/// written does not stop the answer: the answer is still checked and
/// stored, and the file's error comes after.
class TextFile {
 public:
  explicit TextFile(std::string name) : name_(std::move(name)) { Open(); }

  void Write(std::string_view piece) {
    if (!file_) return;
    try {
      file_->Write(piece);
    } catch (const RunError& error) {
      Keep(error);
    }
  }

  /// Throws away what was written and starts again.
  void Restart() {
    if (!file_) return;
    file_.reset();
    Open();
  }

  void ThrowIfFailed() const {
    if (error_) throw *error_;
  }

  void Commit() {
    if (file_) file_->Commit();
  }

 private:
  void Open() {
    try {
      file_ = std::make_unique<AtomicFile>(name_, AtomicFile::Mode::kText);
    } catch (const RunError& error) {
      Keep(error);
    }
  }
  void Keep(const RunError& error) {
    file_.reset();
    if (!error_) error_ = error;
  }

  std::string name_;
  std::unique_ptr<AtomicFile> file_;
  std::optional<RunError> error_;
};

std::atomic<bool> g_thread_start_fails{false};

// std::thread, or the std::system_error a process limit would give.
template <typename F>
std::thread StartThread(F body) {
  if (g_thread_start_fails.load()) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread(std::move(body));
}

/// Converts the pieces of an answer on a thread of its own, in order, while
/// the next ones are read: with two processors a large answer then takes
/// about the longer of download and conversion instead of their sum. A few
/// buffers go round between the two, so memory stays the same at any size.
class ConvertingThread {
 public:
  /// `convert` takes one piece; it returns false when the answer is refused
  /// and nothing more need be read. Throws std::system_error when no thread
  /// is to be had.
  using Convert = std::function<bool(std::string_view)>;

  explicit ConvertingThread(Convert convert)
      : convert_(std::move(convert)), free_(kBuffers), thread_(StartThread([this] { Run(); })) {}
  ~ConvertingThread() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ConvertingThread(const ConvertingThread&) = delete;
  ConvertingThread& operator=(const ConvertingThread&) = delete;

  /// A buffer to read the next piece into; waits while all are taken.
  /// Empty once the conversion has stopped.
  std::optional<PieceBuffer> Buffer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
    if (stopped_) return std::nullopt;
    PieceBuffer buffer = std::move(free_.front());
    free_.pop_front();
    return buffer;
  }

  /// The first `size` bytes of `buffer` are the next piece.
  void Give(PieceBuffer buffer, std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      full_.emplace_back(std::move(buffer), size);
    }
    changed_.notify_all();
  }

  /// Waits until every piece given is converted; throws what the conversion
  /// threw.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kBuffers = 3;

  void Run() {
    for (;;) {
      std::pair<PieceBuffer, std::size_t> piece;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || ending_ || stopped_; });
        if (stopped_ || full_.empty()) return;
        piece = std::move(full_.front());
        full_.pop_front();
      }
      bool go_on = false;
      std::exception_ptr failure;
      try {
        go_on = convert_(std::string_view(piece.first.get(), piece.second));
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(piece.first));
        failure_ = failure;
        if (!go_on) stopped_ = true;
      }
      changed_.notify_all();
      if (!go_on) return;
    }
  }

  Convert convert_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PieceBuffer> free_;
  std::deque<std::pair<PieceBuffer, std::size_t>> full_;
  bool ending_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts once everything above is ready
};

std::string NulText(std::uint64_t offset) {
  return Format(_("the answer holds a NUL character at offset %s"), {std::to_string(offset)});
}

// The pieces after the first, converted on a thread of their own while the
// next ones are read.
void ConvertTheRest(ResponseStream& response, const ConvertingThread::Convert& convert) {
  std::optional<ConvertingThread> thread;
  try {
    thread.emplace(convert);
  } catch (const std::system_error&) {
    // No thread to be had (a process limit, say): the answer is converted
    // here between its reads, slower but the same.
    for (std::string_view piece = response.Next(); !piece.empty(); piece = response.Next()) {
      if (!convert(piece)) return;
    }
    return;
  }
  while (std::optional<PieceBuffer> buffer = thread->Buffer()) {
    const std::size_t size = response.Next(*buffer).size();
    if (size == 0) break;
    thread->Give(std::move(*buffer), size);
  }
  thread->Finish();
}

}  // namespace

void SetThreadStartFailsForTesting(bool fails) { g_thread_start_fails.store(fails); }

int ConvertAndScan(ResponseStream response, std::size_t row, RequestKind kind,
                   QuerySettings& query, Console& console,
                   std::span<const EndpointRow> table) {
  // The converted text goes straight to the scan and to a temporary text
  // file, piece by piece, as the answer arrives; nothing holds it whole.
  ResponseScanner scanner(table[row].xml_file);
  TextFile text(table[row].text_file);
  // A web page or other text where XML belongs (a maintenance page served
  // with status 200) is no answer: stored, it would be polled for ever.
  AnswerStartCheck start;
  const KanjiConverter::PieceSink to_text = [&](std::string_view piece) {
    start.Feed(piece);
    scanner.Feed(piece);
    text.Write(piece);
  };
  AnswerConverter converter(KanjiOutput::kShiftJisLf, to_text);
  // The service's answers never hold U+0000; one would cut the text short
  // for everything that reads it after this, so the answer is refused.
  const ConvertingThread::Convert convert = [&](std::string_view piece) {
    converter.Feed(piece);
    return !converter.first_nul_offset() && !start.refused();
  };
  const std::string_view first = response.Next();
  if (!first.empty() && IsWebPageType(response.content_type())) {
    response.Fail(kExitService, AnswerStartMessage(AnswerStart::kWebPage));
  }
  // An answer of one piece, as most are, is converted here; a longer one
  // on a thread of its own while the rest arrives.
  if (convert(first) && !response.ended()) ConvertTheRest(response, convert);
  if (const auto nul = converter.first_nul_offset()) {
    response.Fail(kExitService, NulText(*nul));
  }
  if (start.refused()) response.Fail(kExitService, AnswerStartMessage(start.Finish()));
  if (converter.Finish()) {
    if (const auto nul = converter.first_nul_offset()) {
      response.Fail(kExitService, NulText(*nul));
    }
  } else {
    // The answer is not in the reading its start suggested: it is read again
    // from its file and judged as a whole.
    scanner = ResponseScanner(table[row].xml_file);
    start = AnswerStartCheck();
    text.Restart();
    const ReplayedConversion again = ConvertReplayable(
        [&](const KanjiConverter::PieceSink& to) { response.Replay(to); },
        KanjiOutput::kShiftJisLf, to_text);
    if (again.first_nul_offset) response.Fail(kExitService, NulText(*again.first_nul_offset));
  }
  scanner.Finish();
  if (const AnswerStart verdict = start.Finish();
      verdict == AnswerStart::kWebPage || verdict == AnswerStart::kNotXml) {
    response.Fail(kExitService, AnswerStartMessage(verdict));
  }
  // A check that goes on must say how to ask after it; without a session
  // identifier every poll would ask for nothing. (A poll without one keeps
  // the identifier it was asked with.)
  if (kind == RequestKind::kFirst && row == kCheckRow && scanner.continue_value() != 0 &&
      !scanner.has_session()) {
    // TRANSLATORS: the answer's continue value (a number).
    response.Fail(kExitService,
                  Format(_("the service's answer says the check goes on (continue:%s) but "
                           "gives no session identifier to ask after it with"),
                         {std::to_string(scanner.continue_value())}));
  }

  response.Commit();
  text.ThrowIfFailed();
  const int continue_value = scanner.continue_value();
  const bool write = kind == RequestKind::kFirst
                         ? !(row == kCheckRow && continue_value != 0)
                         : continue_value == 0;
  if (write) text.Commit();
  return scanner.Apply(query, console);
}

}  // namespace toshokan

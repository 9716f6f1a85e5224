#ifndef TOSHOKAN_RETRIEVAL_HTTP_FAKE_HTTP_SESSION_H_
#define TOSHOKAN_RETRIEVAL_HTTP_FAKE_HTTP_SESSION_H_

// For tests: a session that plays back scripted answers and records the
// addresses it was asked for.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "retrieval/storage/atomic_file.h"
#include "retrieval/http/http_client.h"
#include "base/wait.h"

namespace toshokan {

class FakeHttpSession : public HttpSession {
 public:
  /// The next answer; `announced` is the length its head gives (0: none).
  void AddAnswer(std::string body, std::size_t announced = 0,
                 std::string content_type = "application/xml") {
    answers_.push_back({std::move(body), announced, std::nullopt, std::move(content_type)});
  }
  /// An answer whose body breaks off with `error` after `body`.
  void AddBrokenAnswer(std::string body, RunError error) {
    answers_.push_back({std::move(body), 0, std::move(error)});
  }

  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override {
    requested.push_back(address);
    Answer answer;
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    return std::make_unique<Request>(std::move(answer), &reads);
  }

  std::vector<std::string> requested;
  std::size_t reads = 0;  // Read() calls of every request

 private:
  struct Answer {
    std::string body;
    std::size_t announced = 0;
    std::optional<RunError> error;
    std::string content_type = "application/xml";
  };

  class Request : public HttpRequest {
   public:
    Request(Answer answer, std::size_t* reads)
        : answer_(std::move(answer)), reads_(reads) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
      ++*reads_;
      if (pos_ == answer_.body.size() && answer_.error) throw *answer_.error;
      std::size_t n = std::min(capacity, answer_.body.size() - pos_);
      std::memcpy(buffer, answer_.body.data() + pos_, n);
      pos_ += n;
      return n;
    }
    std::size_t AnnouncedSize() const override { return answer_.announced; }
    std::string ContentType() const override { return answer_.content_type; }

   private:
    Answer answer_;
    std::size_t* reads_;
    std::size_t pos_ = 0;
  };

  std::deque<Answer> answers_;
};

/// `text` as a text-mode file holds it on this platform (CR LF on Windows),
/// found by writing one.
inline std::string AsTextFile(const std::string& text) {
  static const std::string line_end = [] {
    const char* probe = ".toshokan-line-end-probe";
    WriteFileAtomically(probe, "\n", AtomicFile::Mode::kText);
    std::FILE* f = std::fopen(probe, "rb");
    char bytes[4] = {};
    std::size_t n = f ? std::fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) std::fclose(f);
    std::remove(probe);
    return std::string(bytes, n);
  }();
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

/// Lends a test's fake to a run, which owns the session it opens.
class LentSession : public HttpSession {
 public:
  explicit LentSession(FakeHttpSession& fake) : fake_(fake) {}
  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override {
    return fake_.OpenUrl(address);
  }

 private:
  FakeHttpSession& fake_;
};

/// A wait that takes no time and remembers what it was asked for.
class RecordingWaiter : public Waiter {
 public:
  void Wait(long milliseconds) override { waits.push_back(milliseconds); }
  std::vector<long> waits;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_HTTP_FAKE_HTTP_SESSION_H_

#ifndef TOSHOKAN_RETRIEVAL_FAKE_HTTP_SESSION_H_
#define TOSHOKAN_RETRIEVAL_FAKE_HTTP_SESSION_H_

// For tests: a session that plays back scripted answers and records the
// addresses it was asked for.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "retrieval/atomic_file.h"
#include "retrieval/http_client.h"
#include "retrieval/wait.h"

namespace toshokan {

class FakeHttpSession : public HttpSession {
 public:
  void AddAnswer(std::string body) { answers_.push_back(std::move(body)); }

  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override {
    requested.push_back(address);
    std::string body;
    if (!answers_.empty()) {
      body = std::move(answers_.front());
      answers_.pop_front();
    }
    return std::make_unique<Request>(std::move(body));
  }

  std::vector<std::string> requested;

 private:
  class Request : public HttpRequest {
   public:
    explicit Request(std::string body) : body_(std::move(body)) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
      std::size_t n = std::min(capacity, body_.size() - pos_);
      std::memcpy(buffer, body_.data() + pos_, n);
      pos_ += n;
      return n;
    }

   private:
    std::string body_;
    std::size_t pos_ = 0;
  };

  std::deque<std::string> answers_;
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

/// A wait that takes no time and remembers what it was asked for.
class RecordingWaiter : public Waiter {
 public:
  void Wait(long milliseconds) override { waits.push_back(milliseconds); }
  std::vector<long> waits;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_FAKE_HTTP_SESSION_H_

/*
 * Drives FetchResponse, ResponseStream and MaskAppKey with scripted sessions instead of a network,
 * and checks the outcome on real files in a temporary folder. A test fills a session with reads or
 * tries, fetches through it, then compares the stored file, the error's status and message, and
 * what the fakes recorded. Waits go to waiters that note the request and return at once, so
 * minutes of resending take no real time. The folder starts with one earlier XML file, so a failed
 * fetch must leave that file's bytes and a file count of one, while a success must replace it and
 * leave no temporary file.
 */
#include "retrieval/http/fetch_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "base/wait.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

// A recognisable value for the appkey, so that the expected messages can show it masked as "***".
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";

// What one Read() of the fake request does: hand out bytes, or fail.
struct FakeRead {
  // Bytes longer than the caller's capacity are handed out over several reads. An entry with
  // neither bytes nor an error reads as 0, the end of the body.
  std::string bytes;
  // Failures have two fields because an optional<RunError> would keep just the RunError part of a
  // RequestError, and its kind, HTTP status and Retry-After would be lost when thrown. Either one
  // wins over `bytes`, so a failure after some bytes needs an entry of its own.
  std::optional<RunError> error;
  std::optional<RequestError> request_error;  // a failure told apart
};

// Lives in the session rather than in the request, so the counts can still be read once the
// request has been destroyed.
struct FakeLog {
  int reads = 0;
  std::vector<std::size_t> capacities;
};

class FakeRequest : public HttpRequest {
 public:
  FakeRequest(std::vector<FakeRead> reads, FakeLog* log, std::size_t announced)
      : reads_(std::move(reads)), log_(log), announced_(announced) {}
  std::size_t AnnouncedSize() const override { return announced_; }
  std::size_t Read(char* buffer, std::size_t capacity) override {
    ++log_->reads;
    log_->capacities.push_back(capacity);
    // Past the end of the script the body is complete, however often it is asked again. This read
    // is counted too, which is why the expected counts include a final 0.
    if (next_ == reads_.size()) return 0;
    FakeRead& read = reads_[next_];
    if (read.error) throw *read.error;
    if (read.request_error) throw *read.request_error;
    // Serves one entry per call and never joins two, so small entries act as short reads. With a
    // capacity of 6000, an entry of 6001 bytes gives 6000 and then 1.
    std::size_t count = std::min(capacity, read.bytes.size());
    std::memcpy(buffer, read.bytes.data(), count);
    read.bytes.erase(0, count);
    // Moves on once the entry is used up. An entry that throws is not passed, so reading again
    // would throw the same error.
    if (read.bytes.empty()) ++next_;
    return count;
  }

 private:
  std::vector<FakeRead> reads_;
  std::size_t next_ = 0;
  // Borrowed from the session, which must outlive the request.
  FakeLog* log_;
  std::size_t announced_;
};

class FakeSession : public HttpSession {
 public:
  std::unique_ptr<HttpRequest> OpenUrl(const std::string& address) override {
    opened = address;
    if (open_error) throw *open_error;
    // The request gets its own copy of the script, so reading it does not use up the session's.
    return std::make_unique<FakeRequest>(reads, &log, announced);
  }
  std::vector<FakeRead> reads;
  std::size_t announced = 0;
  std::optional<RunError> open_error;
  std::string opened;
  FakeLog log;
};

std::string ReadBytes(const fs::path& path) {
  // Binary, so that no line ending is translated. A file that cannot be opened reads as an empty
  // string, so an expected empty file also needs FileCount() to show that it exists.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The bytes depend on the position alone, so a shorter pattern is the beginning of a longer one.
  // Adding i / 6000 tells chunks apart: without it the chunk at 18000 would equal the first, as
  // 18000 * 7 is a multiple of 90; with it that chunk starts at '!' + 3. Lost, repeated or swapped
  // chunks therefore show up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('!' + (i * 7 + i / 6000) % 90);
  return bytes;
}

class FetchResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps test runs going on at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() /
              ("toshokan-fetch-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    xml_ = (folder_ / "isbn0.xml").string();
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // a test looks.
    std::ofstream(xml_, std::ios::binary) << "<earlier/>";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::size_t FileCount() const {
    // Counts directory entries of whatever kind, so a leftover temporary file raises the number,
    // and so does a subfolder.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
  std::string xml_;
  const std::string address_ =
      std::string("http://127.0.0.1:1/api/check?appkey=") + kKey + "&isbn=4334926940";
};

TEST_F(FetchResponseTest, StoresAndReturnsEveryByteAcrossChunkSeams) {
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;  // sizes of what successive reads find
    int reads;                        // reads FetchResponse makes, the final 0 included
  };
  // The sizes sit on and around the 6000-byte seam. 20011 bytes take reads of 6000, 6000, 6000 and
  // 2011 and then the final 0, five in all. The empty answer is still a success and must replace
  // the earlier file with an empty one.
  const Case cases[] = {
      {"empty", {}, 1},
      {"exactly one chunk", {6000}, 2},
      {"one byte over", {6001}, 3},
      {"short reads", {1, 5999, 6000, 17, 4000, 3}, 7},
      {"several chunks at once", {20011}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    std::string expected;
    for (std::size_t size : c.pieces) {
      // Cuts the next `size` bytes out of one continuous pattern, so the pieces joined together
      // equal a single Pattern() of the total length.
      std::string piece = Pattern(expected.size() + size).substr(expected.size());
      session.reads.push_back({piece, std::nullopt});
      expected += piece;
    }
    ResponseText response = FetchResponse(session, address_, xml_);
    EXPECT_EQ(session.opened, address_);
    EXPECT_EQ(response.byte_count, expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes.
    EXPECT_TRUE(response.text == expected);
    EXPECT_TRUE(ReadBytes(xml_) == expected);
    EXPECT_EQ(session.log.reads, c.reads);
    // A full chunk is asked for each time, even after a short read; the request is never asked for
    // just the rest of a chunk.
    for (std::size_t capacity : session.log.capacities) EXPECT_EQ(capacity, 6000u);
    EXPECT_EQ(FileCount(), 1u);
  }
}

/// Reads an answer through the stream to its end and stores it.
void Download(HttpSession& session, const std::string& address, const std::string& xml,
              std::uint64_t limit) {
  ResponseStream stream = FetchResponse(session, address, xml, limit);
  // An empty piece marks the end. A failure throws out of this loop, so Commit() is not reached
  // and the stream's destructor discards the temporary file.
  while (!stream.Next().empty()) {
  }
  stream.Commit();
}

TEST_F(FetchResponseTest, FailureKeepsTheEarlierFileAndTheCausesStatus) {
  struct Case {
    const char* name;
    std::optional<RunError> open_error;
    std::vector<FakeRead> reads;
    int status;
    std::string cause;
    std::uint64_t limit = kNoAnswerLimit;
    std::size_t announced = 0;
  };
  const RunError http_500(kExitService, "the service answered HTTP 500 Internal Server Error");
  const RunError cut(kExitService, "transfer closed with 120 bytes remaining to read");
  const RunError interrupted(kExitInterrupted, "interrupted");
  const std::string over_1mb =
      "the answer is larger than 1 MB, the limit set by TOSHOKAN_MAX_ANSWER_MB (max_answer_mb)";
  // The `interrupted` entries in the limit cases are tripwires: a read that goes too far ends with
  // kExitInterrupted instead of the expected kExitService. In "grown past the limit" the first
  // 1048576 bytes are allowed, the "x" makes one too many, and the entry after it must not be
  // reached. A limit of 1000, not a whole number of megabytes, is named in bytes.
  const Case cases[] = {
      {"status", http_500, {}, kExitService, http_500.what()},
      {"cut", std::nullopt, {{Pattern(9000), std::nullopt}, {"", cut}}, kExitService, cut.what()},
      {"interrupt", std::nullopt, {{"<a>", std::nullopt}, {"", interrupted}}, kExitInterrupted,
       "interrupted"},
      // Refused before a byte of the body is read.
      {"announced over the limit", std::nullopt, {{"", interrupted}}, kExitService, over_1mb,
       1 << 20, (1 << 20) + 1},
      // No length announced: the bytes decide, as they arrive.
      {"grown past the limit", std::nullopt,
       {{Pattern(1 << 20), std::nullopt}, {"x", std::nullopt}, {"", interrupted}}, kExitService,
       over_1mb, 1 << 20},
      {"odd limit", std::nullopt, {{Pattern(1001), std::nullopt}}, kExitService,
       "the answer is larger than 1000 bytes, the limit set by TOSHOKAN_MAX_ANSWER_MB "
       "(max_answer_mb)",
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    session.open_error = c.open_error;
    session.reads = c.reads;
    session.announced = c.announced;
    try {
      Download(session, address_, xml_, c.limit);
      // Does not return from the test as FAIL() would, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), c.status);
      // Compares the whole message, which proves that the key is masked and that the rest of the
      // address is kept.
      EXPECT_EQ(std::string(error.what()),
                xml_ + ": http://127.0.0.1:1/api/check?appkey=***&isbn=4334926940: " + c.cause);
    }
    EXPECT_EQ(ReadBytes(xml_), "<earlier/>");
    EXPECT_EQ(FileCount(), 1u);
  }
}

TEST_F(FetchResponseTest, AnAnswerAtTheLimitArrivesWhole) {
  FakeSession session;
  const std::string body = Pattern(1 << 20);
  session.reads = {{body, std::nullopt}};
  // Announced and actual size both equal the limit of 1048576 bytes, so the check on the head and
  // the one on the arriving bytes must each refuse only what is larger.
  session.announced = body.size();
  Download(session, address_, xml_, 1 << 20);
  EXPECT_TRUE(ReadBytes(xml_) == body);
}

TEST_F(FetchResponseTest, ReplayHandsTheStoredBytesAgain) {
  FakeSession session;
  const std::string body = Pattern(700000);
  session.reads = {{body, std::nullopt}};
  ResponseStream stream = FetchResponse(session, address_, xml_, kNoAnswerLimit);
  std::string first;
  for (std::string_view piece = stream.Next(); !piece.empty(); piece = stream.Next()) {
    // `first` does not hold this piece yet, so body.size() - first.size() is what was left before
    // it was read. A piece must have at least 262144 bytes, or all that is left when that is less;
    // only the last may be short.
    EXPECT_GE(piece.size(), 256u * 1024 <= body.size() - first.size()
                                ? 256u * 1024
                                : body.size() - first.size());
    first.append(piece);
  }
  std::string again;
  // Runs after the end was read and before Commit(), while the answer is still in the temporary
  // file.
  stream.Replay([&](std::string_view piece) { again.append(piece); });
  EXPECT_TRUE(first == body);
  EXPECT_TRUE(again == body);
  EXPECT_EQ(ReadBytes(xml_), "<earlier/>");  // not yet committed
  stream.Commit();
  EXPECT_TRUE(ReadBytes(xml_) == body);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(FetchResponseTest, FileThatCannotBeWrittenIsALocalFileError) {
  std::string blocked = (folder_ / "geo0.xml").string();
  // A folder under the XML file's name cannot be replaced by a file, so storing the answer must
  // fail although the service answered well.
  fs::create_directory(blocked);
  FakeSession session;
  session.reads = {{"<answer/>", std::nullopt}};
  try {
    FetchResponse(session, address_, blocked);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
    // Only the start is compared, since the cause after it comes from the system. This message
    // names the file and not the address.
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + blocked + ": ", 0), 0u)
        << error.what();
  }
  // Nothing may have been put inside the folder either. The two entries counted next are this
  // folder and the earlier XML file.
  EXPECT_TRUE(fs::is_empty(blocked));
  EXPECT_EQ(FileCount(), 2u);
}

// One try of a request: the error its opening throws, or what its reads do.
struct FakeTry {
  // When set, the opening throws and `reads` is not used; otherwise the opening succeeds and any
  // failure comes from a read.
  std::optional<RequestError> open_error;
  std::vector<FakeRead> reads;
};

class ResendingSession : public HttpSession {
 public:
  ResendingSession(std::vector<FakeTry> tries, std::function<void()> on_open)
      : tries_(std::move(tries)), on_open_(std::move(on_open)) {}
  std::unique_ptr<HttpRequest> OpenUrl(const std::string&) override {
    // Runs before the try is looked up, so the callback sees the folder as the previous try left
    // it.
    on_open_();
    // at() throws std::out_of_range for a try beyond the script. That is no RunError, so the
    // tests' handlers let it through and an unexpected resend fails the test.
    const FakeTry& next = tries_.at(opened++);
    if (next.open_error) throw *next.open_error;
    return std::make_unique<FakeRequest>(next.reads, &log, 0);
  }
  std::size_t opened = 0;
  FakeLog log;

 private:
  std::vector<FakeTry> tries_;
  std::function<void()> on_open_;
};

class RecordedWaits : public Waiter {
 public:
  // Returns at once and moves no clock.
  void Wait(long milliseconds) override { waits.push_back(milliseconds); }
  std::vector<long> waits;
};

// `retry_after` is in seconds while the waiters record milliseconds: Status(503, 60) leads to a
// wait of 60000.
RequestError Status(long status, std::optional<long> retry_after = std::nullopt) {
  return RequestError(RequestFailure::kStatus,
                      "the service answered HTTP " + std::to_string(status), status, retry_after);
}

TEST_F(FetchResponseTest, PassingFailuresAreSentAgainAfterLongerWaits) {
  const RequestError refused(RequestFailure::kRefused, "cannot connect");
  const RequestError reset(RequestFailure::kReset, "connection reset");
  const FakeTry good = {std::nullopt, {{"<answer/>", std::nullopt}}};
  struct Case {
    const char* name;
    std::vector<FakeTry> tries;
    std::vector<long> waits;  // what the waiter was asked for, in order
    std::string ending;       // of the error's message; empty: the answer is stored
  };
  const std::string key_hint = "; check the application key (TOSHOKAN_APPKEY or appkey)";
  // With two retries from 500 ms, the waits are 500 and 1000, and a third failure is final. A
  // Retry-After takes the place of the delay even when it is 0, so the second wait in that case is
  // 0 and not 1000. A reset counts as passing only before the first byte of the body: the same
  // error after "<" ends the fetch with no wait.
  const Case cases[] = {
      {"429 then 502", {{Status(429)}, {Status(502)}, good}, {500, 1000}, ""},
      {"503 then 504, then given up",
       {{Status(503)}, {Status(504)}, {Status(503)}}, {500, 1000},
       "the service answered HTTP 503"},
      {"refused, reset before the body, then an answer",
       {{refused}, {std::nullopt, {{"", std::nullopt, reset}}}, good}, {500, 1000}, ""},
      {"a Retry-After of up to 60 s waited instead",
       {{Status(503, 60)}, {Status(503, 0)}, good}, {60000, 0}, ""},
      {"a longer one too, within the 900 s of no time limit",
       {{Status(429, 600)}, good}, {600000}, ""},
      {"a reset after a byte of the body is no passing failure",
       {{std::nullopt, {{"<", std::nullopt}, {"", std::nullopt, reset}}}}, {}, "connection reset"},
      {"500 is not sent again", {{Status(500)}}, {}, "the service answered HTTP 500"},
      {"403 is not, and says what to check", {{Status(403)}}, {},
       "the service answered HTTP 403" + key_hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because a case that succeeds replaces the file.
    std::ofstream(xml_, std::ios::binary) << "<earlier/>";
    // No request may find a temporary file of an earlier try.
    ResendingSession session(c.tries, [&] { EXPECT_EQ(FileCount(), 1u); });
    RecordedWaits waits;
    std::vector<std::string> lines;
    // The members not listed keep their defaults: no check time limit, and the real steady clock.
    session.retry = {2, 500, &waits, [&](std::string_view line) { lines.emplace_back(line); }};
    try {
      Download(session, address_, xml_, kNoAnswerLimit);
      // Getting here means the answer was stored, so a case that expects a failure fails on its
      // non-empty ending. In the other direction, an unexpected error fails the ends_with check in
      // the handler.
      EXPECT_EQ(c.ending, "");
      EXPECT_EQ(ReadBytes(xml_), "<answer/>");
    } catch (const RunError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.status(), kExitService);
      EXPECT_TRUE(message.ends_with(": " + c.ending)) << message;
      EXPECT_EQ(ReadBytes(xml_), "<earlier/>");
    }
    EXPECT_EQ(waits.waits, c.waits);
    // One line for each wait, so a failure that is not sent again prints none.
    ASSERT_EQ(lines.size(), c.waits.size());
    if (!lines.empty()) {
      EXPECT_EQ(lines[0].rfind("toshokan: " + xml_ + ": ", 0), 0u) << lines[0];
      EXPECT_TRUE(lines[0].ends_with(" (retry 1 of 2)\n")) << lines[0];
    }
    EXPECT_EQ(FileCount(), 1u);
  }
}

TEST_F(FetchResponseTest, RetryLinesSayWhatFailedAndHowLongTheWaitIs) {
  ResendingSession session({{Status(503)}, {Status(503, 2)}, {Status(503)}}, [] {});
  RecordedWaits waits;
  std::string lines;
  session.retry = {2, 250, &waits, [&](std::string_view line) { lines.append(line); }};
  EXPECT_THROW(Download(session, address_, xml_, kNoAnswerLimit), RunError);
  // The delay of 250 ms is shown as 0.25 s. The second wait is the Retry-After of 2 s, not the
  // doubled 0.5 s, and the last failure gets no line because nothing follows it.
  EXPECT_EQ(lines,
            "toshokan: " + xml_ + ": the service answered HTTP 503; trying again in 0.25 s (retry 1 of 2)\n"
            "toshokan: " + xml_ + ": the service answered HTTP 503; trying again in 2 s (retry 2 of 2)\n");
  // Retries off: one try.
  ResendingSession once({{Status(503)}}, [] {});
  // A waiter is present, so it is the count of 0 that stops the resend. The empty `warn` must not
  // be called: calling an empty std::function throws std::bad_function_call, which EXPECT_THROW
  // would report.
  once.retry = {0, 250, &waits, {}};
  EXPECT_THROW(Download(once, address_, xml_, kNoAnswerLimit), RunError);
  EXPECT_EQ(once.opened, 1u);
}

// A waiter that moves a clock on by what it is asked to wait.
class ClockedWaits : public Waiter {
 public:
  void Wait(long milliseconds) override {
    waits.push_back(milliseconds);
    now += std::chrono::milliseconds(milliseconds);
  }
  // Moves only in Wait(), so the time used is exactly the sum of the waits and the cases at the
  // limits do not depend on the machine's speed.
  std::chrono::steady_clock::time_point now{};
  std::vector<long> waits;
};

TEST_F(FetchResponseTest, EveryWaitEndsWithinTheCheckTimeLimitOrTheRequestFails) {
  const std::string limit =
      "after the check time limit (TOSHOKAN_CHECK_TIMEOUT_S or check_timeout_s) runs out";
  struct Case {
    const char* name;
    long retries;
    long delay_ms;
    long limit_s;                                     // the policy's; 0: none
    // When given, it counts instead of the policy's limit: with 30 s left, a wait of 45 s is
    // refused although limit_s is 900.
    std::optional<std::chrono::milliseconds> left;    // what a check has left
    std::vector<FakeTry> tries;
    std::vector<long> waits;
    std::string ending;  // of the error's message; empty: the answer came
  };
  const FakeTry good = {std::nullopt, {{"<answer/>", std::nullopt}}};
  // Limits apply to the end of a wait, counted from the first try. With 100 s, waits of 20 and 40
  // s bring the clock to 60, and another 60 would end at 120, so the request fails at once. With
  // 150 s, a Retry-After of 100 fits alone but not after the 61 s already waited. The message's
  // wording follows the Retry-After: up to 60 s it says "trying again in", above that "the service
  // asks to be asked again in".
  const Case cases[] = {
      {"the doubling stops at a minute", 6, 20000, 0, {},
       {{Status(503)}, {Status(503)}, {Status(503)}, {Status(503)}, good},
       {20000, 40000, 60000, 60000}, ""},
      {"a delay set longer than a minute stays", 3, 100000, 0, {},
       {{Status(503)}, {Status(503)}, good}, {100000, 100000}, ""},
      {"a doubled wait that would end past the limit is not waited", 10, 20000, 100, {},
       {{Status(503)}, {Status(503)}, {Status(503)}}, {20000, 40000},
       "the service answered HTTP 503; trying again in 60 s would end " + limit},
      {"a long Retry-After within the limit is waited as asked", 2, 500, 900, {},
       {{Status(503, 120)}, good}, {120000}, ""},
      {"a long Retry-After past it is not, nor anything sooner", 2, 500, 100, {},
       {{Status(503, 120)}}, {},
       "the service answered HTTP 503; the service asks to be asked again in 120 s, " + limit},
      {"counted from the request's first try", 3, 500, 150, {},
       {{Status(429, 61)}, {Status(429, 100)}}, {61000},
       "the service answered HTTP 429; the service asks to be asked again in 100 s, " + limit},
      {"a check's requests have what the check has left", 2, 500, 900,
       std::chrono::milliseconds(30000), {{Status(503, 45)}}, {},
       "the service answered HTTP 503; trying again in 45 s would end " + limit},
      {"without a limit, a Retry-After of up to 900 s", 2, 500, 0, {},
       {{Status(503, 901)}}, {},
       "the service answered HTTP 503; the service asks to be asked again in 901 s, longer "
       "than the 900 s waited at most without a check time limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResendingSession session(c.tries, [] {});
    ClockedWaits waits;
    std::string lines;
    session.retry = {c.retries, c.delay_ms, &waits,
                     [&](std::string_view line) { lines.append(line); }};
    // Set after the braces above, which assign the whole policy and would put the limit and the
    // clock back to their defaults.
    session.retry.time_limit_s = c.limit_s;
    session.retry.now = [&waits] { return waits.now; };
    try {
      // The body is not read and the file not compared here; the cases are about the waits and the
      // error.
      FetchResponse(session, address_, xml_, kNoAnswerLimit, c.left).Commit();
      EXPECT_EQ(c.ending, "");
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), kExitService);
      EXPECT_TRUE(std::string(error.what()).ends_with(": " + c.ending)) << error.what();
    }
    EXPECT_EQ(waits.waits, c.waits);
    // The first try plus one for each wait made. A wait that is refused must not be followed by
    // another request.
    EXPECT_EQ(session.opened, c.waits.size() + 1);
  }
}

TEST_F(FetchResponseTest, RefusalsEndWithWhatToDoNext) {
  const std::string base_hint = "; check the base address (TOSHOKAN_BASE_URL or base_url)";
  const std::string geo_hint =
      "; geo takes longitude first, then latitude, e.g. geo139.631363,35.509853";
  const std::string geo_address =
      std::string("http://127.0.0.1:1/library?appkey=") + kKey + "&geocode=35.5,139.6&format=xml";
  struct Case {
    const char* name;
    RequestError error;
    bool geocode_request;
    bool first_request;
    std::string hint;
  };
  // A refused connection or a missing route gets the base address hint on later requests too,
  // while a 404 gets it on the first alone. A 400 is explained only when the address carries a
  // geocode.
  const Case cases[] = {
      {"401", Status(401), false, false, "; check the application key (TOSHOKAN_APPKEY or appkey)"},
      {"400 to the geocode request", Status(400), true, false, geo_hint},
      {"400 to another", Status(400), false, true, ""},
      {"404 to the first request", Status(404), false, true, base_hint},
      {"404 later", Status(404), false, false, ""},
      {"refused", RequestError(RequestFailure::kRefused, "cannot connect"), false, false, base_hint},
      {"no route", RequestError(RequestFailure::kNoRoute, "no route"), false, false, base_hint},
      {"other", RequestError(RequestFailure::kOther, "odd"), false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResendingSession session({{c.error}}, [] {});
    // A count above 0 makes this request a later one; left at 0, it is the session's first.
    if (!c.first_request) session.fetches = 1;
    try {
      Download(session, c.geocode_request ? geo_address : address_, xml_, kNoAnswerLimit);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      // The cause must follow ": " directly and the hint must end the message, so a case with an
      // empty hint also proves that none was added.
      EXPECT_TRUE(std::string(error.what()).ends_with(std::string(": ") + c.error.what() + c.hint))
          << error.what();
    }
  }
}

TEST(MaskAppKeyTest, MasksOnlyTheValueOfTheAppKey) {
  // The key must match as a whole name: "myappkey" is left alone, and so is "appkey" inside
  // another key's value or in the fragment. The masked value ends at the next "&", at the "#" or
  // at the end of the address.
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/api/library?appkey=abc123&pref=x", "http://h/api/library?appkey=***&pref=x"},
      {"http://h/api/check?isbn=1&appkey=abc&systemid=A", "http://h/api/check?isbn=1&appkey=***&systemid=A"},
      {"http://h/api/check?session=9&appkey=abc", "http://h/api/check?session=9&appkey=***"},
      {"http://h/api/check?isbn=1&myappkey=abc&format=xml", "http://h/api/check?isbn=1&myappkey=abc&format=xml"},
      {"https://h:8080/api/library?pref=appkey%3Dx", "https://h:8080/api/library?pref=appkey%3Dx"},
      {"http://h/api?appkey=abc#appkey=frag", "http://h/api?appkey=***#appkey=frag"},
      {"http://h/api", "http://h/api"},
  };
  for (const auto& [address, masked] : cases) EXPECT_EQ(MaskAppKey(address), masked);
}

}  // namespace
}  // namespace toshokan

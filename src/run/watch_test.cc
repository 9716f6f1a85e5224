/*
 * Tests the watch loop and its helpers without a network or a real wait. The fixture feeds
 * scripted rounds to WatchUntilAvailable: the fake check writes an answer to a temporary file or
 * throws, and the fake clock moves on only when the loop waits, so the stamped times follow from
 * the count of waits. What goes to stdout and the step callbacks are collected in one string,
 * which lets a test check their order as well as their content. The later tests call the status
 * comparison, the availability check, the JSON filter, the time formats and the Shift_JIS
 * conversion directly.
 */
#include "run/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

// A check answer for one book in one system: `libkeys` are the libkey
// elements.
std::string Answer(const std::string& libkeys,
                   const std::string& system_status = "OK") {
  // With `continue` at 0 the answer counts as complete, so reading it needs no further poll.
  // Passing "Error" and no libkeys gives a system that was listed but could not be asked.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n"
         "<continue>0</continue>\n<books>\n<book isbn=\"4334926940\">\n"
         "<system systemid=\"Chiba_Kisarazu\">\n<status>" +
         system_status + "</status>\n<libkeys>\n" + libkeys +
         "</libkeys>\n</system>\n</book>\n</books>\n</result>\n";
}

std::string Libkey(const std::string& name, const std::string& status) {
  return "<libkey name=\"" + name + "\">" + status + "</libkey>\n";
}

// One round as the fake check makes it: an answer stored, or a failure.
struct Round {
  std::string answer;
  // 0 means the round is answered; any other value is thrown and `answer` is ignored.
  int fails_with = 0;  // a RunError's status instead of an answer
};

// Clock and wait together: every wait moves the clock on, from 18:00 on
// 2026-12-24.
class FakeTime : public Waiter {
 public:
  // The wait is recorded before the interruption is checked, so an interrupted wait still shows in
  // `waits` but leaves the clock where it was.
  void Wait(long milliseconds) override {
    waits.push_back(milliseconds);
    if (interrupt_at_wait == static_cast<int>(waits.size())) {
      throw RunError(kExitInterrupted, "interrupted");
    }
    elapsed_s += milliseconds / 1000;
  }
  // `from_now` is in seconds: with 300 elapsed and 300 from now, 600 / 60 = 10 minutes give 18:10.
  // The hour is not carried into the next day, so a test has to stay under six hours of waits.
  std::tm Now(long from_now) const {
    std::tm time{};
    long minutes = (elapsed_s + from_now) / 60;
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 24;
    time.tm_hour = 18 + static_cast<int>(minutes / 60);
    time.tm_min = static_cast<int>(minutes % 60);
    return time;
  }

  std::vector<long> waits;
  long elapsed_s = 0;
  // Counts waits from 1; at 0 no wait is interrupted, since `waits` already holds one entry when
  // the two are compared.
  int interrupt_at_wait = 0;
};

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the file name, so tests running side by side do not overwrite
    // each other's answer.
    file_ = (std::filesystem::temp_directory_path() /
             (std::string("toshokan-watch-") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
              ".xml"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(file_); }

  // Runs the watch over `rounds` (a round past them fails the test) at a
  // five-minute interval; returns the status it threw, 0 when it returned.
  int Watch(std::vector<Round> rounds) {
    WatchSteps steps;
    RunSeams seams;
    std::size_t next = 0;
    steps.check_round = [&]() -> std::vector<std::string> {
      // The failure is recorded first, then a status other than kExitService is thrown, because
      // that ends the watch at once; a service failure would let the loop ask for still more
      // rounds.
      if (next == rounds.size()) {
        ADD_FAILURE() << "a round past the last";
        throw RunError(kExitLocalFile, "no more rounds");
      }
      // `next` is advanced before the throw below, so the message counts rounds from 1: the second
      // entry fails as "round 2 failed".
      const Round& round = rounds[next++];
      if (round.fails_with != 0) {
        throw RunError(round.fails_with, "round " + std::to_string(next) +
                                             " failed");
      }
      // The stream is a temporary, closed at the end of this statement, so the answer is fully
      // written before its path is returned.
      std::ofstream(file_, std::ios::binary) << round.answer;
      return {file_};
    };
    seams.waiter = &time_;
    seams.clock = [this](long from_now) { return time_.Now(from_now); };
    // Left empty otherwise, which is how the watch is told to print no change lines.
    if (change_lines_) {
      steps.change_line = [this](std::string_view line) { out_ += line; };
    }
    steps.round_done = [this] { out_ += "(round done)\n"; };
    steps.flush = [this] { out_ += "(flush)\n"; };
    // The progress line shares stderr: it is drawn from a carriage return.
    seams.progress_on_stderr = true;
    // Splits the shared stream: text without a leading carriage return is an error line, a
    // carriage return followed only by blanks erases the progress line and is dropped, and the
    // rest is kept as progress text without its first and last characters.
    seams.err = [this](std::string_view s) {
      if (s.empty() || s.front() != '\r') {
        err_ += s;
      } else if (s.find_first_not_of("\r ") != std::string_view::npos) {
        progress_.emplace_back(s.substr(1, s.size() - 2));
      }
    };
    seams.out_is_terminal = true;
    seams.out = [this](std::string_view s) {
      // Makes the bell visible in the expected strings.
      out_ += s == "\a" ? std::string_view("(bell)\n") : s;
    };
    rounds_asked_ = 0;
    try {
      WatchUntilAvailable(300, steps, seams);
    } catch (const RunError& error) {
      rounds_asked_ = static_cast<int>(next);
      thrown_ = error.what();
      return error.status();
    }
    rounds_asked_ = static_cast<int>(next);
    return 0;
  }

  std::string file_;
  FakeTime time_;
  bool change_lines_ = true;
  std::string out_, err_, thrown_;
  std::vector<std::string> progress_;
  int rounds_asked_ = 0;
};

TEST_F(WatchTest, RoundsUntilABookCanBeBorrowedWithALinePerChange) {
  EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出中") + Libkey("波岡", "貸出中"))},
                   {Answer(Libkey("中央", "貸出中") + Libkey("波岡", "貸出中"))},
                   {Answer(Libkey("中央", "貸出中") + Libkey("波岡", "予約中"))},
                   {Answer(Libkey("中央", "貸出可") + Libkey("波岡", "予約中"))}}),
            0);
  // No line for the first round or a round without a change; the time is
  // the local time the round ended.
  EXPECT_EQ(out_,
            "(round done)\n(flush)\n(round done)\n(flush)\n"
            "2026-12-24 18:10  4334926940  波岡 (Chiba_Kisarazu): 貸出中 → 予約中\n"
            "(round done)\n(flush)\n"
            "2026-12-24 18:15  4334926940  中央 (Chiba_Kisarazu): 貸出中 → 貸出可\n"
            "(round done)\n(bell)\n");
  EXPECT_EQ(time_.waits, (std::vector<long>{300000, 300000, 300000}));
  // The round to come and its time, drawn before each wait.
  EXPECT_EQ(progress_, (std::vector<std::string>{
                           "watching: round 2, next check 18:05",
                           "watching: round 3, next check 18:10",
                           "watching: round 4, next check 18:15"}));
  EXPECT_EQ(err_, "");
}

TEST_F(WatchTest, FoundInTheFirstRoundEndsWithoutAWait) {
  EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出可"))}}), 0);
  EXPECT_EQ(out_, "(round done)\n(bell)\n");
  EXPECT_TRUE(time_.waits.empty());
}

// Three waits but five flushes: each of the two failed rounds adds one to the flush before its
// wait.
TEST_F(WatchTest, AFailedRoundIsALineAndTheWatchGoesOn) {
  EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出中"))},
                   {"", kExitService},
                   {"", kExitService},
                   {Answer(Libkey("中央", "貸出可"))}}),
            0);
  EXPECT_EQ(err_,
            "toshokan: 2026-12-24 18:05  round 2 failed\n"
            "toshokan: 2026-12-24 18:10  round 3 failed\n");
  // The change is counted from the last round that was answered.
  EXPECT_EQ(out_,
            "(round done)\n(flush)\n(flush)\n(flush)\n(flush)\n(flush)\n"
            "2026-12-24 18:15  4334926940  中央 (Chiba_Kisarazu): 貸出中 → 貸出可\n"
            "(round done)\n(bell)\n");
  EXPECT_EQ(time_.waits.size(), 3u);
}

// The answered second round resets the count, so the failure of round 1 does not add to those of
// rounds 3 to 5, and the watch ends at round 5 rather than 4.
TEST_F(WatchTest, ThreeFailedRoundsInARowEndIt) {
  EXPECT_EQ(Watch({{"", kExitService},
                   {Answer(Libkey("中央", "貸出中"))},
                   {"", kExitService},
                   {"", kExitService},
                   {"", kExitService}}),
            kExitService);
  EXPECT_EQ(rounds_asked_, 5);
  EXPECT_EQ(thrown_, "3 rounds in a row failed; stopped watching");
  EXPECT_EQ(err_,
            "toshokan: 2026-12-24 18:00  round 1 failed\n"
            "toshokan: 2026-12-24 18:10  round 3 failed\n"
            "toshokan: 2026-12-24 18:15  round 4 failed\n"
            "toshokan: 2026-12-24 18:20  round 5 failed\n");
  EXPECT_EQ(out_.find("(bell)"), std::string::npos);
}

TEST_F(WatchTest, OtherFailuresEndItAtOnce) {
  for (int status : {int{kExitUsage}, int{kExitLocalFile},
                     int{kExitInterrupted}, 143, kExitStdoutClosed}) {
    // The fixture lives through the whole loop, so what an earlier status left here must not count
    // against the next.
    err_.clear();
    EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出中"))}, {"", status}}), status);
    EXPECT_EQ(rounds_asked_, 2);
    EXPECT_EQ(err_, "");
  }
}

TEST_F(WatchTest, CtrlCWhileWaitingEndsIt) {
  time_.interrupt_at_wait = 2;
  EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出中"))},
                   {Answer(Libkey("中央", "貸出中"))}}),
            kExitInterrupted);
  EXPECT_EQ(rounds_asked_, 2);
}

TEST_F(WatchTest, ABrokenAnswerIsAFailedRound) {
  EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出中"))},
                   {"<result><books>"},
                   {Answer(Libkey("中央", "貸出可"))}}),
            0);
  // Only the stamp is compared, as the reason comes from the reader of the answer.
  EXPECT_NE(err_.find("toshokan: 2026-12-24 18:05  "), std::string::npos);
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);
}

TEST_F(WatchTest, NoChangeLinesUnderJson) {
  change_lines_ = false;
  EXPECT_EQ(Watch({{Answer(Libkey("中央", "貸出中"))},
                   {Answer(Libkey("中央", "貸出可"))}}),
            0);
  EXPECT_EQ(out_, "(round done)\n(flush)\n(round done)\n(bell)\n");
}

struct ChangeCase {
  const char* what;
  std::vector<std::string> rounds;  // answers, one a round
  std::vector<std::string> lines;   // what the last round prints
};

TEST(LendingStatusesTest, ChangesSinceTheRoundBefore) {
  const std::string ok = Libkey("中央", "貸出中");
  // Lines follow the order of the newer answer, with libraries that have gone after them. In the
  // repeated-name case 中央 was 貸出中 then 予約中 and is now 予約中 then 貸出中; pairing first with first and
  // second with second gives two changes, though the set of statuses is the same.
  const std::vector<ChangeCase> cases = {
      {"a new status", {Answer(ok), Answer(Libkey("中央", "貸出可"))},
       {"4334926940  中央 (Chiba_Kisarazu): 貸出中 → 貸出可"}},
      {"the same status", {Answer(ok), Answer(ok)}, {}},
      {"a library come and one gone",
       {Answer(ok), Answer(Libkey("波岡", "蔵書あり"))},
       {"4334926940  波岡 (Chiba_Kisarazu): - → 蔵書あり",
        "4334926940  中央 (Chiba_Kisarazu): 貸出中 → -"}},
      {"a system the service could not ask keeps its statuses",
       {Answer(ok), Answer("", "Error"), Answer(Libkey("中央", "予約中"))},
       {"4334926940  中央 (Chiba_Kisarazu): 貸出中 → 予約中"}},
      {"a system asked for the first time is no change",
       {Answer("", "Error"), Answer(ok)}, {}},
      {"a name twice in a system pairs once",
       {Answer(ok + ok), Answer(ok + Libkey("中央", "貸出可"))},
       {"4334926940  中央 (Chiba_Kisarazu): 貸出中 → 貸出可"}},
      {"names pair in any order, the k-th of a name with the k-th before",
       {Answer(ok + Libkey("波岡", "貸出中") + Libkey("中央", "予約中")),
        Answer(Libkey("波岡", "貸出可") + Libkey("中央", "予約中") + ok)},
       {"4334926940  波岡 (Chiba_Kisarazu): 貸出中 → 貸出可",
        "4334926940  中央 (Chiba_Kisarazu): 貸出中 → 予約中",
        "4334926940  中央 (Chiba_Kisarazu): 予約中 → 貸出中"}},
      {"a status word of its own stays as it came",
       {Answer(Libkey("中央", "x")), Answer(Libkey("中央", "貸出可"))},
       {"4334926940  中央 (Chiba_Kisarazu): x → 貸出可"}},
      {"a system a round no longer lists is forgotten",
       {Answer(ok),
        "<?xml version=\"1.0\"?>\n<result><continue>0</continue><books/></result>\n",
        Answer(Libkey("中央", "貸出可"))},
       {}},
  };
  const std::string file =
      (std::filesystem::temp_directory_path() / "toshokan-lending-statuses.xml")
          .string();
  for (const ChangeCase& c : cases) {
    // Fresh for each case, since the statuses taken in carry over from round to round.
    LendingStatuses statuses;
    std::vector<std::string> lines;
    for (const std::string& answer : c.rounds) {
      std::ofstream(file, std::ios::binary) << answer;
      // Overwritten each round, so only the last round's lines are compared.
      lines = statuses.TakeRound(ReadCheckAnswer(file));
    }
    EXPECT_EQ(lines, c.lines) << c.what;
  }
  std::filesystem::remove(file);
}

TEST(AnyAvailableTest, OnlyTheStatusThatLends) {
  CheckedBook book;
  book.systems.resize(2);
  book.systems[0].libraries = {{"中央", "貸出中"}, {"波岡", "予約中"}};
  EXPECT_FALSE(AnyAvailable({book}));
  // One library in any system of any book is enough, even after a book with no systems.
  book.systems[1].libraries = {{"砧", "貸出可"}};
  EXPECT_TRUE(AnyAvailable({CheckedBook{}, book}));
  EXPECT_FALSE(AnyAvailable({}));
}

TEST(JsonOnOneLineTest, LayoutGoesTextStaysInWholeOrInPieces) {
  const std::string document =
      "{\n  \"a b\": \"x \\\" \\\\\",\n  \"n\": [\n    1,\n    null\n  ]\n}\n";
  const std::string line = "{\"a b\":\"x \\\" \\\\\",\"n\":[1,null]}\n";
  EXPECT_EQ(JsonOnOneLine(document), line);
  // A document written as it is built may be cut anywhere, an escape too.
  std::string out;
  JsonLineFilter filter([&out](std::string_view piece) { out += piece; });
  // One character a call puts a cut between each backslash and the character it escapes, so the
  // filter must remember both the string and the escape across calls.
  for (char c : document) filter.Feed(std::string_view(&c, 1));
  filter.Finish();
  EXPECT_EQ(out, line);
}

TEST(FormatTest, TimesArePadded) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so month 0 prints as "01".
  time.tm_year = 2027 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 3;
  EXPECT_EQ(FormatDateAndMinute(time), "2027-01-05 07:03");
  EXPECT_EQ(FormatMinute(time), "07:03");
}

TEST(Utf8ToShiftJisTest, TheConsolesBytes) {
  EXPECT_EQ(Utf8ToShiftJis("中央: 貸出中 → 貸出可\n"),
            "\x92\x86\x89\x9b: \x91\xdd\x8f\x6f\x92\x86 \x81\xa8 "
            "\x91\xdd\x8f\x6f\x89\xc2\n");
  // No code page 932 form: a character reference, as for the service's text.
  EXPECT_EQ(Utf8ToShiftJis("\xF0\x9F\x93\x9A"), "&#x1F4DA;");
}

}  // namespace
}  // namespace toshokan

/*
 * Tests the check phase against a fake HTTP session that is given its answers in advance, and a
 * clock that only the waiter moves, so no test really waits. The fixture makes a fresh folder for
 * each test and works inside it, then wires session, console, waiter and seams into one run
 * context. The tests compare the requests sent, the waits taken, the output and the files left
 * behind, for a full run, a check past its limit and a broken answer.
 */
#include "run/check_phase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "retrieval/http/fake_http_session.h"

namespace toshokan {
namespace {

const char kBase[] = "http://127.0.0.1:9";
const char kKey[] = "0123456789abcdef0123456789abcdef";

// Time moves only as the waits take it.
class ClockWaiter : public Waiter {
 public:
  // Each wait is recorded and added to the clock at once; requests therefore take no time at all
  // here.
  void Wait(long milliseconds) override {
    waits.push_back(milliseconds);
    now += std::chrono::milliseconds(milliseconds);
  }
  std::vector<long> waits;
  std::chrono::steady_clock::time_point now;
};

class CheckPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's, so that different tests do not share files; remains
    // of an aborted run are cleared before use.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("toshokan-check-phase-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    // The check files have relative names, so the working folder decides where they land.
    std::filesystem::current_path(dir_);
    run_.service = {kBase, kKey};
    run_.poll_interval_ms = 400;
    run_.session = &fake_;
    run_.console = &console_;
    run_.waiter = &waiter_;
    // The phase reads the same clock that Wait moves, which makes deadlines exact to the
    // millisecond.
    seams_.now = [this] { return waiter_.now; };
    seams_.err = [this](std::string_view s) { err_.append(s); };
  }
  void TearDown() override {
    // The working folder must be left first: Windows refuses to remove a folder that is a
    // process's current one.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  static std::string Read(const char* name) {
    // Binary, so line ends are compared as stored. A missing file reads as an empty string.
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  static std::string Answer(const std::string& session, int continue_value) {
    return "<?xml?>\n<result>\n<session>" + session + "</session>\n<continue>" +
           std::to_string(continue_value) + "</continue>\n</result>\n";
  }

  // Four books in three checks, the second holding two, so that counts of books and of checks
  // differ.
  static CheckPlan ThreeChecks() {
    CheckPlan plan;
    plan.reading_list = true;
    plan.checks = {{"4334926940", 1}, {"4880861561,4880862843", 2}, {"9784101010045", 1}};
    return plan;
  }

  std::filesystem::path dir_, old_;
  FakeHttpSession fake_;
  ClockWaiter waiter_;
  std::string out_, err_;
  // Its callback appends to out_, which is declared earlier and so outlives the console.
  Console console_{ConsoleEncoding::kShiftJis,
                   [this](std::string_view s) { out_.append(s); }, Cp932ToUtf8};
  RunContext run_;
  RunSeams seams_;
};

TEST_F(CheckPhaseTest, ChecksArePolledTogetherOneRequestAfterTheOther) {
  { std::ofstream("isbn3.xml") << "an older run's"; }
  // Answers are queued in the order the requests are expected: three first requests, then the
  // rounds, in which only checks still running take one.
  fake_.AddAnswer(Answer("a", 1));
  fake_.AddAnswer(Answer("b", 0));
  fake_.AddAnswer(Answer("c", 1));
  fake_.AddAnswer(Answer("a", 1));  // round 1
  // The service hands out a new session with the last answer; the result must hold "c2", not "c".
  fake_.AddAnswer(Answer("c2", 0));
  fake_.AddAnswer(Answer("a", 0));  // round 2
  seams_.progress_on_stderr = true;
  const CheckRound round = RunCheckPhase(ThreeChecks(), run_, seams_);

  const std::string systems = std::string("&systemid=") + kDefaultSystemId;
  const std::string check = std::string(kBase) + "/check?appkey=" + kKey + "&isbn=";
  const std::string poll = std::string(kBase) + "/check?session=";
  EXPECT_EQ(fake_.requested,
            (std::vector<std::string>{
                check + "4334926940" + systems + "&format=xml",
                check + "4880861561,4880862843" + systems + "&format=xml",
                check + "9784101010045" + systems + "&format=xml",
                poll + "a&format=xml", poll + "c&format=xml", poll + "a&format=xml"}));
  // One wait per round, not per poll: three polls in two rounds take two waits.
  EXPECT_EQ(waiter_.waits, (std::vector<long>{400, 400}));
  EXPECT_EQ(out_,
            "continue:1\ncontinue:0\ncontinue:1\n"
            "ur_num:2\ncontinue:1\nur_num:2\ncontinue:0\n"
            "ur_num:2\ncontinue:0\n");
  ASSERT_EQ(round.checks.size(), 3u);
  // Two polls for the first check, none for the second, one for the third.
  EXPECT_EQ(round.polls(), 3);
  const std::pair<const char*, const char*> files[] = {
      {"isbn0.xml", "isbn0.txt"}, {"isbn1.xml", "isbn1.txt"}, {"isbn2.xml", "isbn2.txt"}};
  const char* sessions[] = {"a", "b", "c2"};
  const int polls[] = {2, 0, 1};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(round.checks[k].xml_file, files[k].first);
    EXPECT_EQ(round.checks[k].text_file, files[k].second);
    EXPECT_EQ(round.checks[k].session, sessions[k]);
    EXPECT_EQ(round.checks[k].polls, polls[k]);
  }
  EXPECT_EQ(Read("isbn0.xml"), Answer("a", 0));
  EXPECT_EQ(Read("isbn2.txt"), AsTextFile(Answer("c2", 0)));
  // The phase leaves files of higher numbers alone; removing them is not its work.
  EXPECT_EQ(Read("isbn3.xml"), "an older run's");
  // The books of the checks done so far, before each wait.
  EXPECT_NE(err_.find("\rchecking lending status... 2 of 4 books done, 0 polls, "),
            std::string::npos);
  EXPECT_NE(err_.find("\rchecking lending status... 3 of 4 books done, 1 poll, "),
            std::string::npos);

  // Again: new checks, new sessions, the files replaced.
  fake_ = FakeHttpSession();
  fake_.AddAnswer(Answer("d", 0));
  fake_.AddAnswer(Answer("e", 0));
  fake_.AddAnswer(Answer("f", 0));
  const CheckRound again = RunCheckPhase(ThreeChecks(), run_, seams_);
  EXPECT_EQ(fake_.requested.size(), 3u);
  EXPECT_EQ(again.checks[0].session, "d");
  EXPECT_EQ(again.polls(), 0);
  EXPECT_EQ(Read("isbn0.txt"), AsTextFile(Answer("d", 0)));
}

TEST_F(CheckPhaseTest, ACheckPastItsTimeLimitEndsThePhaseAtTheLimit) {
  { std::ofstream("isbn0.txt") << "earlier"; }
  // A limit of 1000 ms against the 400 ms interval, so that the limit falls between two polls.
  run_.check_timeout_s = 1;
  fake_.AddAnswer(Answer("a", 1));
  fake_.AddAnswer(Answer("a", 1));
  fake_.AddAnswer(Answer("a", 1));
  CheckPlan plan;
  plan.checks = {{"4334926940", 1}};
  try {
    RunCheckPhase(plan, run_, seams_);
    // Reached only if the phase returns instead of throwing.
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitService);
    EXPECT_EQ(std::string(error.what()),
              "isbn0.xml: the check is still running after 1 s, the check time "
              "limit (TOSHOKAN_CHECK_TIMEOUT_S or check_timeout_s; 0 for none)");
  }
  // Polls at 400 and 800 ms; the last wait ends at the limit, with no poll.
  EXPECT_EQ(waiter_.waits, (std::vector<long>{400, 400, 200}));
  EXPECT_EQ(fake_.requested.size(), 3u);
  // The XML file holds the newest answer even of an unfinished check, while the text file is
  // replaced only by a complete one.
  EXPECT_EQ(Read("isbn0.xml"), Answer("a", 1));
  EXPECT_EQ(Read("isbn0.txt"), "earlier");

  // No limit: the check goes on until it is complete.
  run_.check_timeout_s = 0;
  // The clock is not set back, which does no harm: deadlines are taken from the current time, and
  // without a limit they are not read.
  fake_ = FakeHttpSession();
  waiter_.waits.clear();
  // Six answers in all: the first goes to the first request, the other five to polls.
  for (int i = 0; i < 5; ++i) fake_.AddAnswer(Answer("a", 1));
  fake_.AddAnswer(Answer("a", 0));
  EXPECT_EQ(RunCheckPhase(plan, run_, seams_).polls(), 5);
}

TEST_F(CheckPhaseTest, AFailedCheckKeepsWhatTheOthersCompleted) {
  { std::ofstream("isbn2.xml") << "earlier"; }
  fake_.AddAnswer(Answer("a", 0));
  fake_.AddAnswer(Answer("b", 1));
  // The third check breaks off during its first request, so the phase ends before any polling and
  // the second check stays unfinished.
  fake_.AddBrokenAnswer("<?xml", RunError(kExitService, "connection reset"));
  try {
    RunCheckPhase(ThreeChecks(), run_, seams_);
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitService);
    // rfind with position 0 matches only at the start: the message must begin with the file of the
    // check that failed.
    EXPECT_EQ(std::string(error.what()).rfind("isbn2.xml: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(Read("isbn0.txt"), AsTextFile(Answer("a", 0)));
  EXPECT_EQ(Read("isbn1.xml"), Answer("b", 1));
  EXPECT_FALSE(std::filesystem::exists("isbn1.txt"));
  // The partial "<?xml" did not replace what was stored before.
  EXPECT_EQ(Read("isbn2.xml"), "earlier");
}

}  // namespace
}  // namespace toshokan

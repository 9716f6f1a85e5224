/*
 * Drives RunQueries from the command line to its exit status, with the service, waits, environment
 * and output streams replaced through RunSeams. A test queues the service's answers in the order
 * the run will ask for them (prefecture list, library list at the point, check, then polls), runs,
 * and compares addresses, output text, stored files and waits. The run writes its files under
 * relative names, so the fixture gives each test its own current directory. The interrupt flag is
 * outside the fixture, so tests that set it must clear it again.
 */
#include "run/run_queries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "base/interrupt.h"
#include "base/run_error.h"
#include "retrieval/http/fake_http_session.h"

namespace toshokan {
namespace {

const char kKey[] = "0123456789abcdef0123456789abcdef";
const char kBase[] = "http://127.0.0.1:9";

class RunQueriesTest : public ::testing::Test {
 protected:
  // Removing the directory first clears what an aborted earlier run of the same test left behind,
  // since its name is built from the test's name alone and does not change between runs.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("toshokan-run-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Saved before the change of directory; TearDown needs it to get back out.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // A full set of settings that passes the checks; tests change single entries before calling
    // Run. The interval of 100 is the number that the tests then expect for each recorded wait.
    env_ = {{"TOSHOKAN_APPKEY", kKey},
            {"TOSHOKAN_BASE_URL", kBase},
            {"TOSHOKAN_POLL_INTERVAL_MS", "100"},
            {"TOSHOKAN_CONSOLE_ENCODING", "sjis"},
            {"TOSHOKAN_CONFIG", "/nonexistent/config"},
            // English whatever the system speaks (a Japanese Windows under Wine).
            {"TOSHOKAN_LANG", "en"}};
  }
  // The directory is left before it is removed, because some systems refuse to delete a process's
  // current directory.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  // Puts the program name in front as argv[0], so tests list only the real arguments. The output
  // strings are appended to, not reset: a test that calls this more than once must clear out_ or
  // err_ itself where it compares them.
  int Run(std::vector<const char*> args, bool progress = false) {
    args.insert(args.begin(), "toshokan");
    RunSeams seams;
    // Looks in env_ at the time of the call. A name that is missing counts as not set, while an
    // entry holding an empty string counts as set to nothing; the settings test uses the second
    // form.
    seams.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    // The run owns the session object it is handed, but fake_ stays with the fixture, so its
    // record of requests can still be read after the run has ended. The counter tells a run that
    // opened no session from one that opened it and sent nothing.
    seams.open_session = [this](const HttpClientOptions&) {
      ++sessions_opened_;
      return std::make_unique<LentSession>(fake_);
    };
    seams.waiter = &waiter_;
    seams.out = [this](std::string_view s) { out_.append(s); };
    seams.err = [this](std::string_view s) { err_.append(s); };
    // Left unset, these two keep the defaults of RunSeams: the real endpoint table and the real
    // flush of stdout.
    if (table_) seams.table = *table_;
    if (flush_out_) seams.flush_out = flush_out_;
    seams.out_is_terminal = terminal_;
    seams.progress_on_stderr = progress;
    return RunQueries(static_cast<int>(args.size()), args.data(), seams);
  }

  // Binary mode keeps line endings as they were stored, so the bytes can be compared with
  // AsTextFile's. A file that does not exist reads as an empty string; use exists() where the
  // difference matters.
  static std::string Read(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_, old_;
  std::map<std::string, std::string> env_;
  FakeHttpSession fake_;
  RecordingWaiter waiter_;
  std::string out_, err_;
  int sessions_opened_ = 0;
  std::optional<std::span<const EndpointRow>> table_;
  std::function<void()> flush_out_;
  bool terminal_ = false;
};

// A list answer that names no library. It serves for both list rows, which come before the check
// row.
const std::string kList = "<?xml?>\n<Libraries>\n</Libraries>\n";

// Builds the answer to a check or a poll. An empty `session` leaves the whole element out rather
// than writing an empty one, and `rest` goes in just before the closing tag, so it must bring its
// own newline.
std::string CheckAnswer(const std::string& session, int continue_value,
                        const std::string& rest = "") {
  std::string text = "<?xml?>\n<result>\n";
  if (!session.empty()) text += "<session>" + session + "</session>\n";
  return text + "<continue>" + std::to_string(continue_value) +
         "</continue>\n" + rest + "</result>\n";
}

TEST_F(RunQueriesTest, CompleteFirstAnswerRunsNoPoll) {
  fake_.AddAnswer(kList);
  fake_.AddAnswer(kList);
  fake_.AddAnswer(CheckAnswer("s1", 0));
  EXPECT_EQ(Run({"isbn4334926940"}), 0);
  // The number after the continue line is the size of the answer in its text file form, not of the
  // bytes the service sent.
  EXPECT_EQ(out_, "continue:0\n" +
                      std::to_string(AsTextFile(CheckAnswer("s1", 0)).size()) +
                      "\n");
  EXPECT_TRUE(waiter_.waits.empty());
  ASSERT_EQ(fake_.requested.size(), 3u);
  EXPECT_EQ(fake_.requested[0],
            std::string(kBase) + "/library?appkey=" + kKey +
                "&pref=%e5%8d%83%e8%91%89&format=xml");
}

// Three check answers with continue values 1, 1 and 0 make two polls, each after one wait. Both
// polls must carry first-id: the answer between them names no session, and second-id arrives with
// the answer that ends the polling.
TEST_F(RunQueriesTest, PollsUntilTheCheckIsComplete) {
  fake_.AddAnswer(kList);
  fake_.AddAnswer(kList);
  fake_.AddAnswer(CheckAnswer("first-id", 1));
  // A poll answer without a session element keeps the stored identifier.
  fake_.AddAnswer(CheckAnswer("", 1));
  fake_.AddAnswer(CheckAnswer("second-id", 0, "<book isbn=\"4880861561\">\n"));
  EXPECT_EQ(Run({}), 0);
  std::string text = CheckAnswer("second-id", 0, "<book isbn=\"4880861561\">\n");
  // Without arguments the run prints the names of the possible ones first, with no newline after
  // them, so the first continue line follows directly on the same line.
  EXPECT_EQ(out_, "isbn,word,geo,systemidcontinue:1\nur_num:2\ncontinue:1\n"
                  "ur_num:2\ncontinue:0\n" +
                      std::to_string(AsTextFile(text).size()) +
                      "\nisbn=\"4880861561\"\n");
  EXPECT_EQ(Read("isbn0.txt"), AsTextFile(text));
  EXPECT_EQ(Read("isbn0.xml"), text);
  EXPECT_EQ(waiter_.waits, (std::vector<long>{100, 100}));
  ASSERT_EQ(fake_.requested.size(), 5u);
  EXPECT_EQ(fake_.requested[3],
            std::string(kBase) + "/check?session=first-id&format=xml");
  EXPECT_EQ(fake_.requested[4],
            std::string(kBase) + "/check?session=first-id&format=xml");
  EXPECT_EQ(err_, "");
}

TEST_F(RunQueriesTest, ProgressLineIsRedrawnOnStderrAndErased) {
  fake_.AddAnswer(kList);
  fake_.AddAnswer(kList);
  fake_.AddAnswer(CheckAnswer("id", 1));
  fake_.AddAnswer(CheckAnswer("id", 1));
  fake_.AddAnswer(CheckAnswer("id", 0));
  // The blanks cover exactly what was drawn: "checking lending status... 0 polls, 0 s" is 39
  // characters, and "1 poll" is one shorter than "0 polls", hence 38 the second time. A change to
  // the wording must change these counts too.
  EXPECT_EQ(Run({"wordx"}, /*progress=*/true), 0);
  // Drawn before each poll's wait, blanked when the wait ends.
  EXPECT_EQ(err_, "\rchecking lending status... 0 polls, 0 s\r\r" +
                      std::string(39, ' ') +
                      "\r"
                      "\rchecking lending status... 1 poll, 0 s\r\r" +
                      std::string(38, ' ') + "\r");
  EXPECT_EQ(waiter_.waits, (std::vector<long>{100, 100}));
  EXPECT_EQ(out_.find("checking"), std::string::npos);
}

TEST_F(RunQueriesTest, FailedStdoutEndsTheRunAndKeepsEarlierFiles) {
  const struct {
    const char* name;
    int check_continue;  // 1: the flush before the poll's wait fails
    int status;
    std::string err;
  } cases[] = {
      {"closed pipe before the wait", 1, kExitStdoutClosed, ""},
      {"full device before the wait", 1, kExitLocalFile,
       "toshokan: cannot write to standard output: No space left on device\n"},
      {"closed pipe at the final flush", 0, kExitStdoutClosed, ""},
      {"full device at the final flush", 0, kExitLocalFile,
       "toshokan: cannot write to standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream("isbn0.txt", std::ios::binary) << "earlier"; }
    // A fresh session drops the requests recorded and the answers left unread by the case before;
    // otherwise the count of 3 below would be wrong from the second case on.
    fake_ = FakeHttpSession();
    fake_.AddAnswer(kList);
    fake_.AddAnswer(kList);
    fake_.AddAnswer(CheckAnswer("id", c.check_continue));
    fake_.AddAnswer(CheckAnswer("id", 0));
    bool failed = false;
    flush_out_ = [&] {
      // A stdout that failed stays failed: the error path's flush is quiet.
      if (failed) return;
      failed = true;
      // A closed pipe carries an empty message, which must produce no line on stderr at all; a
      // full device carries text that must appear after the program's name.
      throw RunError(c.status, c.status == kExitStdoutClosed
                                   ? ""
                                   : "cannot write to standard output: No "
                                     "space left on device");
    };
    err_.clear();
    EXPECT_EQ(Run({"wordx"}), c.status);
    EXPECT_EQ(err_, c.err);
    EXPECT_TRUE(failed);
    if (c.check_continue != 0) {
      EXPECT_EQ(fake_.requested.size(), 3u);  // no poll after the failure
      EXPECT_EQ(Read("isbn0.txt"), "earlier");
    } else {
      EXPECT_EQ(Read("isbn0.txt"), AsTextFile(CheckAnswer("id", 0)));
    }
    // A name starting with a dot marks a temporary file that should have been renamed or removed.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      EXPECT_NE(entry.path().filename().string().front(), '.')
          << "temporary left: " << entry.path();
    }
  }
}

TEST_F(RunQueriesTest, TerminalStdoutMasksTheServicesControlCharacters) {
  // The library's name holds an escape character and a bell around "]2;x". On a terminal each of
  // the two turns into '?', giving "?]2;x?"; into a file or pipe the bytes go unchanged.
  const std::string answer = CheckAnswer(
      "id", 0, "<book isbn=\"1\">\n<libkey name=\"\x1b]2;x\x07\">OK</libkey>\n");
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    fake_ = FakeHttpSession();
    fake_.AddAnswer(kList);
    fake_.AddAnswer(kList);
    fake_.AddAnswer(answer);
    terminal_ = terminal;
    out_.clear();
    EXPECT_EQ(Run({"wordx"}), 0);
    EXPECT_NE(out_.find(terminal ? "\n?]2;x? : OK\n" : "\n\x1b]2;x\x07 : OK\n"),
              std::string::npos)
        << out_;
  }
}

TEST_F(RunQueriesTest, TerminatorFirstTableSendsNothingButStillReports) {
  // The row of single spaces ends the table, so there is no row to ask. The array is static
  // because table_ is only a span over it and lives as long as the fixture.
  static const EndpointRow kEmpty[] = {{" ", " ", " "}};
  table_ = kEmpty;
  { std::ofstream("isbn0.txt", std::ios::binary) << "<a>\n<b isbn=\"1\">\n"; }
  EXPECT_EQ(Run({"isbn1234567890"}), 0);
  EXPECT_EQ(sessions_opened_, 1);
  EXPECT_TRUE(fake_.requested.empty());
  // The report comes from the file written above: 4 bytes for the first line and 13 for the second
  // make 17.
  EXPECT_EQ(out_, "17\nisbn=\"1\"\n");
}

TEST_F(RunQueriesTest, SettingAndUsageErrorsSendNothing) {
  struct Case {
    std::map<std::string, std::string> env_change;
    std::vector<const char*> args;
    std::string error_start;
  };
  // Declared before the cases and kept alive through the loop, since the case holds only a pointer
  // to its characters.
  std::string long_isbn = "isbn" + std::string(256, '1');
  const Case cases[] = {
      {{{"TOSHOKAN_APPKEY", ""}}, {}, "toshokan: application key is not set"},
      {{{"TOSHOKAN_BASE_URL", "file:///etc/passwd"}}, {},
       "toshokan: base address (TOSHOKAN_BASE_URL) must start with http://"},
      // Measured with the systems it goes with, however long.
      {{}, {long_isbn.c_str()},
       "toshokan: the ISBN list and the system list come to 361 characters"},
  };
  for (const Case& c : cases) {
    auto saved = env_;
    for (auto& [k, v] : c.env_change) env_[k] = v;
    err_.clear();
    EXPECT_EQ(Run(c.args), 1);
    // rfind from position 0 is a test for a prefix. Together with the next check it demands a
    // single line that ends in a newline.
    EXPECT_EQ(err_.rfind(c.error_start, 0), 0u) << err_;
    EXPECT_EQ(err_.find('\n'), err_.size() - 1);
    env_ = saved;
  }
  // The errors must come before the session is opened and before a file is created, temporary ones
  // included.
  EXPECT_EQ(sessions_opened_, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(RunQueriesTest, HelpAndVersionNeedNoSettings) {
  // Only the language, so that a Japanese system (Windows under Wine) still
  // shows the English help looked for here.
  env_ = {{"TOSHOKAN_LANG", "en"}};
  // The help is shown although another argument with bytes outside ASCII stands before it and no
  // application key is set.
  EXPECT_EQ(Run({"word\x93\x8c", "--help"}), 0);
  EXPECT_NE(out_.find("Usage: toshokan"), std::string::npos);
  EXPECT_NE(out_.find("TOSHOKAN_APPKEY"), std::string::npos);
  out_.clear();
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.rfind("toshokan ", 0), 0u);
  // Only the whole argument counts.
  out_.clear();
  EXPECT_EQ(Run({"--helpful"}), 1);
  EXPECT_EQ(sessions_opened_, 0);
}

TEST_F(RunQueriesTest, InterruptDuringTheWaitKeepsTheFiles) {
  // Stands in for a signal that arrives during the wait: it raises the flag and then throws as an
  // interrupted wait would. Run always installs waiter_, so this test fills in its seams by hand.
  class InterruptingWaiter : public Waiter {
   public:
    void Wait(long) override {
      SetInterruptRequestedForTesting(true);
      ThrowIfInterrupted();
    }
  } interrupting;
  { std::ofstream("isbn0.xml") << "earlier"; }
  fake_.AddAnswer(kList);
  fake_.AddAnswer(kList);
  fake_.AddAnswer(CheckAnswer("id", 1));
  RunSeams seams;
  const char* argv[] = {"toshokan", "wordx"};
  seams.env = [this](const char* name) -> std::optional<std::string> {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  };
  seams.open_session = [this](const HttpClientOptions&) {
    return std::make_unique<LentSession>(fake_);
  };
  seams.waiter = &interrupting;
  seams.out = [this](std::string_view s) { out_.append(s); };
  seams.err = [this](std::string_view s) { err_.append(s); };
  EXPECT_EQ(RunQueries(2, argv, seams), 130);
  // The flag would otherwise still be set for the next test in the same process and end its run
  // too.
  SetInterruptRequestedForTesting(false);
  EXPECT_EQ(err_, "toshokan: interrupted\n");
  // The first check answer was stored as XML before the wait began, so it has replaced the earlier
  // file; the text file had not been written yet.
  EXPECT_EQ(Read("isbn0.xml"), CheckAnswer("id", 1));
  EXPECT_FALSE(std::filesystem::exists("isbn0.txt"));
}

// The signal lands while the summary's last write blocks on a pipe held full:
// the write completes once the reader drains it, and the run still ends as
// the signal says, not with 0.
TEST_F(RunQueriesTest, ASignalDuringTheLastWriteStillEndsTheRun) {
  fake_.AddAnswer(kList);
  fake_.AddAnswer(kList);
  fake_.AddAnswer(CheckAnswer("s1", 0));
  // The flush succeeds and only raises the flag, and the first answer is complete, so no wait can
  // notice it. Status 130 therefore depends on the run looking at the flag after its output has
  // gone out.
  flush_out_ = [] { SetInterruptRequestedForTesting(true); };
  EXPECT_EQ(Run({"isbn4334926940"}), 130);
  SetInterruptRequestedForTesting(false);
  EXPECT_EQ(err_, "toshokan: interrupted\n");
}

// What is neither a RunError nor a closed stdout (no memory, no thread, a
// fault of the program's own) ends the run with one line and exit 3, the
// answer's temporary file removed, never through std::terminate.
TEST_F(RunQueriesTest, AnyOtherExceptionIsAnInternalErrorWithNothingLeftBehind) {
  class Throwing : public HttpSession {
   public:
    // An exception_ptr can carry an exception of any type, even a plain int, so one class serves
    // for every case.
    explicit Throwing(std::exception_ptr thrown) : thrown_(thrown) {}
    std::unique_ptr<HttpRequest> OpenUrl(const std::string&) override {
      struct Request : HttpRequest {
        explicit Request(std::exception_ptr thrown) : thrown_(thrown) {}
        std::size_t Read(char* buffer, std::size_t capacity) override {
          // The first piece is stored before the fault.
          if (reads_++ == 0) return std::string_view("<Lib").copy(buffer, capacity);
          std::rethrow_exception(thrown_);
        }
        std::exception_ptr thrown_;
        int reads_ = 0;
      };
      return std::make_unique<Request>(thrown_);
    }
    std::exception_ptr thrown_;
  };
  // The system_error case compares only up to "thread: ", because the text after it comes from the
  // standard library and differs between systems. The logic_error case also shows that an escape
  // character in the message is masked as '?'.
  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "out of memory"},
      {std::make_exception_ptr(std::system_error(
           std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
       "thread: "},
      {std::make_exception_ptr(std::logic_error("a\x1b[2Jb")), "a?[2Jb"},
      {std::make_exception_ptr(42), "an exception of unknown type"},
  };
  env_["TOSHOKAN_LANG"] = "en";
  for (const auto& [thrown, message] : cases) {
    SCOPED_TRACE(message);
    { std::ofstream("pref0.xml") << "earlier"; }
    err_.clear();
    RunSeams seams;
    const char* argv[] = {"toshokan", "wordx"};
    seams.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    seams.open_session = [thrown = thrown](const HttpClientOptions&) {
      return std::make_unique<Throwing>(thrown);
    };
    seams.waiter = &waiter_;
    seams.out = [this](std::string_view s) { out_.append(s); };
    seams.err = [this](std::string_view s) { err_.append(s); };
    EXPECT_EQ(RunQueries(2, argv, seams), 3);
    EXPECT_EQ(err_.rfind("toshokan: internal error: " + message, 0), 0u) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    // The fault strikes during the first row's answer, after four bytes. The earlier pref0.xml
    // must be untouched, and the listing below must show nothing beside it.
    EXPECT_EQ(Read("pref0.xml"), "earlier");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"pref0.xml"});
  }
}

}  // namespace
}  // namespace toshokan

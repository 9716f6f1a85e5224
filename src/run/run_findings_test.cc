/*
 * Drives whole runs of RunQueries in-process, with scripted service answers in place of the
 * network, and checks exit status, stdout, stderr, the addresses requested and the files stored. A
 * test queues its answers in the order the run asks for them (library list by prefecture, library
 * list by point, then the check and its polls), calls Run with the command-line arguments, and
 * reads what the fixture's members collected. The order of queuing matters, since an answer is
 * matched to a request by position alone. The percent-decoding of the search word is tested
 * directly at the end.
 */
#include "run/run_findings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "retrieval/http/fake_http_session.h"
#include "run/run_queries.h"

namespace toshokan {
namespace {

const char kKey[] = "0123456789abcdef0123456789abcdef";
const char kBase[] = "http://127.0.0.1:9";

// Whole runs with --near and --json against scripted answers.
class RunFindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("toshokan-findings-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left its folder behind, and stale answer files would satisfy
    // the checks that a file exists.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    // Without --dir the run stores its answers under relative names such as geo0.xml, so the
    // working directory decides where they land and where the tests look for them.
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, because some systems refuse to remove a process's
    // current directory.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  // Returns the exit status. Output is appended to out_ and err_, so a test that runs more than
  // once must clear what it compares between runs.
  int Run(std::vector<const char*> args) {
    // The argument scan starts at index 1, so the program name has to fill index 0.
    args.insert(args.begin(), "toshokan");
    RunSeams seams;
    seams.env = [](const char* name) -> std::optional<std::string> {
      static const std::map<std::string, std::string> env = {
          {"TOSHOKAN_APPKEY", kKey},
          {"TOSHOKAN_BASE_URL", kBase},
          {"TOSHOKAN_POLL_INTERVAL_MS", "100"},
          {"TOSHOKAN_CONSOLE_ENCODING", "utf-8"},
          {"TOSHOKAN_CONFIG", "/nonexistent/config"},
          // English whatever the system speaks (a Japanese Windows under Wine).
          {"TOSHOKAN_LANG", "en"}};
      auto it = env.find(name);
      // A name outside the map counts as unset, which keeps the settings of the machine running
      // the tests from changing a result.
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    // The run destroys its session before it returns; lending the fixture's fake keeps the list of
    // requested addresses readable afterwards.
    seams.open_session = [this](const HttpClientOptions&) {
      return std::make_unique<LentSession>(fake_);
    };
    // With a null waiter the run would fall back to one that really sleeps between polls.
    seams.waiter = &waiter_;
    seams.out = [this](std::string_view s) { out_.append(s); };
    seams.err = [this](std::string_view s) { err_.append(s); };
    return RunQueries(static_cast<int>(args.size()), args.data(), seams);
  }

  // The first check request sent, or an empty string when the run never got as far as a check.
  std::string CheckRequest() const {
    for (const std::string& address : fake_.requested) {
      if (address.find("/check?appkey=") != std::string::npos) return address;
    }
    return "";
  }

  std::filesystem::path dir_, old_;
  FakeHttpSession fake_;
  RecordingWaiter waiter_;
  std::string out_, err_;
};

const std::string kEmptyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Libraries>\n</Libraries>\n";

// The values go in unescaped, so they must not contain XML markup characters.
std::string Library(const std::string& systemid, const std::string& distance) {
  return "<Library><systemid>" + systemid + "</systemid><distance>" + distance +
         "</distance></Library>\n";
}

std::string List(const std::string& libraries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Libraries>\n" + libraries +
         "</Libraries>\n";
}

// A continue of 0 ends the check at its first answer, so no poll has to be queued after it.
const std::string kComplete =
    "<?xml version=\"1.0\"?>\n<result><session>s</session><continue>0</continue>"
    "</result>\n";

// --near counts libraries, not systems: by distance the three nearest are Near (0.5), Near (1) and
// Middle (3). The repeated system is sent once and Far, at 9, is not reached.
TEST_F(RunFindingsTest, NearChecksTheSystemsOfTheNearestLibraries) {
  fake_.AddAnswer(kEmptyList);
  fake_.AddAnswer(List(Library("Far", "9") + Library("Near", "0.5") +
                       Library("Middle", "3") + Library("Near", "1")));
  fake_.AddAnswer(kComplete);
  EXPECT_EQ(Run({"--near=3", "isbn4334926940"}), 0);
  EXPECT_EQ(CheckRequest(), std::string(kBase) + "/check?appkey=" + kKey +
                                "&isbn=4334926940&systemid=Near,Middle&format=xml");
  EXPECT_EQ(err_, "");
}

TEST_F(RunFindingsTest, NearKeepsAsManySystemsAsTheCheckRequestHasRoomFor) {
  // 20 systems of 20 characters: after 150 characters of ISBNs and
  // "&systemid=", 4 of them and their commas fit in 255 characters.
  std::string libraries;
  for (int i = 0; i < 20; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "System_%013d", i);
    libraries += Library(id, std::to_string(i));
  }
  fake_.AddAnswer(kEmptyList);
  fake_.AddAnswer(List(libraries));
  fake_.AddAnswer(kComplete);
  // Long enough that the default system list would not have fitted either.
  std::string isbns = "isbn";
  // Ten ISBNs of 13 digits with their commas take 140 characters and the last one 10, which makes
  // 150. "&systemid=" adds 10 and four ids with three commas 83, giving 243; a fifth id and its
  // comma would reach 264.
  for (int i = 0; i < 10; ++i) isbns += "9784334926946,";
  isbns += "4334926940";
  EXPECT_EQ(Run({"--near=20", isbns.c_str()}), 0);
  const std::string check = CheckRequest();
  ASSERT_NE(check, "");
  const std::string systems = check.substr(check.find("&systemid=") + 10);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(systems.rfind("System_0000000000000,", 0), 0u) << systems;
  EXPECT_NE(systems.find(",System_0000000000003&format"), std::string::npos)
      << systems;
  EXPECT_EQ(err_.rfind("toshokan: the check request has room for 4 of the 20 "
                       "nearest library systems; left out: System_0000000000004,",
                       0),
            0u)
      << err_;
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);
}

TEST_F(RunFindingsTest, NearWithoutALibraryToCheckStopsAfterTheAnswerIsStored) {
  // Both answers are well-formed but give nothing to choose from: one has no libraries, the other
  // has a library without a systemid element and one whose systemid is empty.
  const std::string answers[] = {
      kEmptyList,
      List("<Library><formal>no system</formal></Library>\n" +
           Library("", "1")),
  };
  for (const std::string& geo : answers) {
    // A fresh fake drops the previous round's requests, so the count of 2 below shows that no
    // check was sent in this round.
    fake_ = FakeHttpSession();
    err_.clear();
    fake_.AddAnswer(kEmptyList);
    fake_.AddAnswer(geo);
    EXPECT_EQ(Run({"--near=5", "--json", "geo139.5,35.5"}), 2);
    EXPECT_EQ(err_,
              "toshokan: geo0.xml names no library with a library system near "
              "139.5,35.5; nothing to check\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(fake_.requested.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists("geo0.xml"));
    EXPECT_TRUE(std::filesystem::exists("geo0.txt"));
    EXPECT_FALSE(std::filesystem::exists("isbn0.xml"));
  }
}

TEST_F(RunFindingsTest, NearestSystemThatDoesNotFitIsAServiceFault) {
  struct Case {
    std::size_t id_length;
    const char* isbns;
    std::string message;  // its start
  };
  // The limit is 255 characters for the ISBNs, "&systemid=" and the ids. Beside one ISBN of 10
  // digits, an id of 235 gives 10 + 10 + 235 = 255 and just fits, while 236 gives 256. Two ISBNs
  // take 21, so 235 then comes to 266 and the list is to blame.
  const Case cases[] = {
      // No ISBN list could make room: the answer is at fault.
      {236, "isbn4334926940",
       "toshokan: geo0.xml names the nearest library system with an id of 236 characters"},
      // It would fit beside fewer ISBNs.
      {235, "isbn4334926940,4880861561",
       "toshokan: the ISBN list leaves no room in the check request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id_length);
    fake_ = FakeHttpSession();
    err_.clear();
    fake_.AddAnswer(kEmptyList);
    fake_.AddAnswer(List(Library(std::string(c.id_length, 'S'), "1")));
    EXPECT_EQ(Run({"--near=1", c.isbns}), 2);
    EXPECT_EQ(err_.rfind(c.message, 0), 0u) << err_;
    EXPECT_EQ(fake_.requested.size(), 2u);
  }
}

TEST_F(RunFindingsTest, JsonReplacesTheConsoleLinesWithOneDocument) {
  fake_.AddAnswer(List(Library("A", "1") + Library("B", "2")));
  fake_.AddAnswer(List(Library("A", "0.25")));
  // A continue of 1 makes the run ask again, which is the one poll the document counts and the
  // fourth request.
  fake_.AddAnswer(
      "<?xml version=\"1.0\"?>\n<result><session>s-9</session>"
      "<continue>1</continue></result>\n");
  fake_.AddAnswer(
      "<?xml version=\"1.0\"?>\n<result><session>s-9</session>"
      "<continue>0</continue><books><book isbn=\"4334926940\">"
      "<system systemid=\"A\"><status>OK</status><libkeys>"
      "<libkey name=\"x\">貸出可</libkey></libkeys></system></book></books>"
      "</result>\n");
  EXPECT_EQ(Run({"--json"}), 0);
  ASSERT_FALSE(out_.empty());
  EXPECT_EQ(out_.back(), '\n');
  // The parser rejects trailing text, so this also shows that no console line was mixed into the
  // document.
  const auto json = nlohmann::ordered_json::parse(out_);
  EXPECT_EQ(json["search_word"], "千葉");
  EXPECT_EQ(json["prefecture"], 2);
  EXPECT_EQ(json["nearby"].size(), 1u);
  EXPECT_EQ(json["nearby"][0]["distance_km"], 0.25);
  EXPECT_EQ(json["check"]["session"], "s-9");
  EXPECT_EQ(json["check"]["polls"], 1);
  EXPECT_EQ(json["check"]["books"][0]["systems"][0]["libraries"][0]["status"],
            "貸出可");
  // The run itself is the same: the usual requests and files.
  EXPECT_EQ(fake_.requested.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists("isbn0.txt"));
  EXPECT_EQ(err_, "");
}

TEST_F(RunFindingsTest, AnAnswerThatIsNotXmlFailsAJsonRunWithNothingOnStdout) {
  fake_.AddAnswer("<Libraries><Library></Libraries>\n");
  EXPECT_EQ(Run({"--json", "wordx"}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_.rfind("toshokan: pref0.xml is not well-formed XML (line 1", 0),
            0u)
      << err_;
  EXPECT_EQ(fake_.requested.size(), 1u);
}

// The weighted sum of 433492694 is 242, a multiple of 11, so the check digit must be 0. The second
// ISBN is the same book typed correctly with hyphens, and the exact comparison of stderr shows
// that it draws no warning.
TEST_F(RunFindingsTest, WrongCheckDigitsAreWarnedAboutAndSentAsTyped) {
  fake_.AddAnswer(kEmptyList);
  fake_.AddAnswer(kEmptyList);
  fake_.AddAnswer(kComplete);
  EXPECT_EQ(Run({"isbn4334926941,4-334-92694-0"}), 0);
  EXPECT_EQ(err_,
            "toshokan: ISBN 4334926941 has a wrong check digit: it should end "
            "in 0 (sent as typed)\n");
  // The hyphens inside an ISBN are dropped, as a reading list drops them.
  EXPECT_NE(CheckRequest().find("&isbn=4334926941,4334926940&"),
            std::string::npos);
}

TEST(DecodeSearchWordTest, Cases) {
  EXPECT_EQ(DecodeSearchWord("%e5%8d%83%e8%91%89"), "千葉");
  EXPECT_EQ(DecodeSearchWord("%61%20%3d"), "a =");
  EXPECT_EQ(DecodeSearchWord(""), "");
  // An escape cut short is kept as it stands rather than dropped.
  EXPECT_EQ(DecodeSearchWord("%6"), "%6");
}

}  // namespace
}  // namespace toshokan

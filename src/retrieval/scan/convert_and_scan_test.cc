/*
 * Tests how a service answer becomes files, a session identifier and console lines. The first
 * three tests run the scanner on plain strings, whole or in pieces. The others go through Run,
 * which queues one answer in a FakeHttpSession, fetches it and hands the stream to ConvertAndScan
 * inside a temporary folder. Captured collects what the console prints, and QuerySettings carries
 * the session identifier in and out. Several refusal tests first plant earlier files or an earlier
 * identifier, so that a partial effect of a refused answer shows as a changed value.
 */
#include "retrieval/scan/convert_and_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "retrieval/http/fake_http_session.h"

namespace toshokan {
namespace {

// The console's writer holds `this`, so the object has to stay where it was built. `out` is
// declared before `console`, so it exists before the console can write and is destroyed after it.
struct Captured {
  std::string out;
  Console console{ConsoleEncoding::kShiftJis,
                  [this](std::string_view s) { out.append(s); },
                  Cp932ToUtf8};
};

TEST(ScanResponseTest, FindsSessionAndContinue) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::string printed;
    std::string session;  // stored afterwards; starts as "old-session-id"
  };
  // The expected values follow from cutting the text at angle brackets and line ends and dropping
  // empty pieces. A session or continue token takes the next token as its value, whatever that is.
  // An empty session element thus yields the tokens session and /session, and /session is stored.
  // The word session inside a continue element converts to 0 and does not start a session in its
  // turn. The result is the last continue value, or 1 when there is none.
  const Case cases[] = {
      {"no continue element", "<a>\n<b>x</b>\n</a>", 1, "", "old-session-id"},
      {"continue 0", "<continue>0</continue>", 0, "continue:0\n",
       "old-session-id"},
      {"continue 1 and a session",
       "<result>\n<session>abc</session>\n<continue>1</continue>", 1,
       "continue:1\n", "abc"},
      {"two continue elements: the second decides",
       "<continue>3</continue><continue>0</continue>", 0,
       "continue:3\ncontinue:0\n", "old-session-id"},
      {"empty session element stores the closing tag",
       "<session></session><continue>5</continue>", 5, "continue:5\n",
       "/session"},
      {"empty continue element gives 0", "<continue></continue>", 0,
       "continue:0\n", "old-session-id"},
      {"decimal conversion: space, sign, trailing text",
       "<continue> -12abc</continue>", -12, "continue:-12\n", "old-session-id"},
      {"a closing tag does not count", "</continue>\n7\n</session>\nx", 1, "",
       "old-session-id"},
      {"the value token is not examined again",
       "<continue>session</continue><session>continue</session>", 0,
       "continue:0\n", "continue"},
      {"a session token at the very end", "<continue>0</continue><session>",
       0, "continue:0\n", "old-session-id"},
      {"a continue token at the very end", "<continue>0</continue><continue>",
       0, "continue:0\n", "old-session-id"},
      {"spaces do not separate", "<session>a b</session>", 1, "", "a b"},
      {"huge value is clamped", "<continue>99999999999</continue>",
       2147483647, "continue:2147483647\n", "old-session-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured captured;
    QuerySettings query;
    query.session = "old-session-id";
    EXPECT_EQ(ScanResponse(c.text, query, captured.console), c.result);
    EXPECT_EQ(captured.out, c.printed);
    EXPECT_EQ(query.session, c.session);
  }
}

// Forty characters are accepted and 41 are refused. The third answer has a valid continue before
// the overlong value and a valid session after it, and neither may take effect.
TEST(ScanResponseTest, ShorterSessionLeavesNoTraceAndLongOneIsAnError) {
  Captured captured;
  QuerySettings query;
  ScanResponse("<session>" + std::string(40, 'L') + "</session>", query,
               captured.console);
  EXPECT_EQ(query.session, std::string(40, 'L'));
  // Follows a 40-character value on the same settings, so leftovers of the longer one, such as
  // "short" and then 35 L's, would fail the comparison.
  ScanResponse("<session>short</session>", query, captured.console);
  EXPECT_EQ(query.session, "short");
  try {
    ScanResponse("<continue>3</continue><session>" + std::string(41, 'L') +
                     "</session><session>ok</session>",
                 query, captured.console);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitService);
    EXPECT_NE(std::string(e.what()).find("41"), std::string::npos);
  }
  // A refused answer leaves no trace.
  EXPECT_EQ(query.session, "short");
  // The first two answers hold no continue, so the only line that could appear here is the refused
  // answer's continue:3.
  EXPECT_EQ(captured.out, "");
}

// The scan of the whole text is the reference. Three pieces must give the same result, output and
// session wherever the cuts fall, even inside a tag name or a number.
TEST(ScanResponseTest, PiecesScanLikeTheWholeText) {
  const std::string text =
      "<?xml?>\n<result>\n<session>abc-123</session>\n<continue>12</continue>"
      "\n<x>sessio</x><continuesession>id</continuesession><continue>  -7x</continue>"
      "<continue>0</continue><session>";
  Captured whole;
  QuerySettings whole_query;
  int expected = ScanResponse(text, whole_query, whole.console);
  for (std::size_t a = 0; a <= text.size(); ++a) {
    // Steps of 5 leave about a fifth of the pairs. As b starts at a and a moves by one, both cuts
    // still reach each offset, and a == b feeds an empty middle piece.
    for (std::size_t b = a; b <= text.size(); b += 5) {
      Captured pieces;
      QuerySettings query;
      ResponseScanner scanner;
      // Feed and Finish are given neither the settings nor the console, so stored values and
      // printed lines can only come from Apply.
      scanner.Feed(std::string_view(text).substr(0, a));
      scanner.Feed(std::string_view(text).substr(a, b - a));
      scanner.Feed(std::string_view(text).substr(b));
      scanner.Finish();
      ASSERT_EQ(scanner.Apply(query, pieces.console), expected) << a << " " << b;
      ASSERT_EQ(pieces.out, whole.out) << a << " " << b;
      ASSERT_EQ(query.session, whole_query.session) << a << " " << b;
    }
  }
  // Fixed values as well, since the loop alone would also pass if whole and pieces were wrong in
  // the same way.
  EXPECT_EQ(whole.out, "continue:12\ncontinue:-7\ncontinue:0\n");
  EXPECT_EQ(whole_query.session, "id");
}

// Runs each test in a folder of its own. The code under test writes to relative names such as
// pref0.txt, so the fixture changes the working directory, which the whole process shares: these
// tests cannot run side by side in threads.
class ConvertAndScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("toshokan-scan-" + std::to_string(::testing::UnitTest::GetInstance()
                                                  ->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed can repeat from one run to the next, so a folder left by an aborted run may have
    // the same name and would upset FileCount.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before removing it: Windows refuses to delete a current directory, and
    // elsewhere the next SetUp could not ask for its path.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // Reads in binary mode so that CR LF stays visible. A missing file gives an empty string, just
  // as an empty one does.
  static std::string Read(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Makes one request and returns the continue value from ConvertAndScan. `row` picks both the XML
  // file name and the row that is scanned. With `broken` set, the answer ends in that error, and
  // `announced` and `content_type` go unused.
  static int Run(const std::string& body, std::size_t row, RequestKind kind,
                 Captured& captured, QuerySettings& query,
                 std::uint64_t limit = kNoAnswerLimit, std::size_t announced = 0,
                 std::optional<RunError> broken = std::nullopt,
                 std::string content_type = "application/xml") {
    FakeHttpSession session;
    if (broken) {
      session.AddBrokenAnswer(body, *broken);
    } else {
      session.AddAnswer(body, announced, std::move(content_type));
    }
    return ConvertAndScan(
        FetchResponse(session, "http://127.0.0.1:1/x?appkey=k", EndpointTable[row].xml_file,
                      limit),
        row, kind, query, captured.console);
  }
  // Counts the entries of the current folder, directories included, which shows temporaries left
  // behind.
  static std::size_t FileCount() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      (void)entry;
      ++count;
    }
    return count;
  }
  std::filesystem::path dir_, old_;
};

TEST_F(ConvertAndScanTest, WriteRuleForFirstRequestsAndPolls) {
  Captured captured;
  QuerySettings query;
  // A list answer without continue still writes its text file.
  EXPECT_EQ(Run("<a>\xe5\x8d\x83\r\n</a>", 0, RequestKind::kFirst, captured,
                query),
            1);
  // The three UTF-8 bytes E5 8D 83 come out as the two CP932 bytes 90 E7, and the CR LF is
  // expected as whatever AsTextFile makes of a single LF.
  EXPECT_EQ(Read("pref0.txt"), AsTextFile("<a>\x90\xe7\n</a>"));

  // A running check leaves an earlier isbn0.txt alone.
  { std::ofstream("isbn0.txt") << "earlier"; }
  // The session is needed here: a first answer of a running check is refused without one. The
  // polls below may leave it out.
  EXPECT_EQ(Run("<session>s</session><continue>1</continue>", 2, RequestKind::kFirst,
                captured, query),
            1);
  EXPECT_EQ(Read("isbn0.txt"), "earlier");
  // A poll writes only once the check is complete.
  Run("<continue>2</continue>", 2, RequestKind::kPoll, captured, query);
  EXPECT_EQ(Read("isbn0.txt"), "earlier");
  // A poll answer without continue counts as running.
  EXPECT_EQ(Run("<x/>", 2, RequestKind::kPoll, captured, query), 1);
  EXPECT_EQ(Read("isbn0.txt"), "earlier");
  Run("<continue>0</continue>", 2, RequestKind::kPoll, captured, query);
  EXPECT_EQ(Read("isbn0.txt"), "<continue>0</continue>");
  // Three lines for five requests: the list answer and the poll without continue return 1 but
  // print nothing.
  EXPECT_EQ(captured.out, "continue:1\ncontinue:2\ncontinue:0\n");

  // A complete first answer writes the check's text at once.
  Run("<continue>0</continue>\n<b/>", 2, RequestKind::kFirst, captured, query);
  EXPECT_EQ(Read("isbn0.txt"), AsTextFile("<continue>0</continue>\n<b/>"));
}

TEST_F(ConvertAndScanTest, WebPagesAndOtherTextAreNoAnswer) {
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    bool refused;
  };
  // The type sent with this page claims XML, so its refusal has to rest on the body.
  const std::string big_page = "<!DOCTYPE html>\n" + std::string(600000, 'x');
  // Either sign is enough for a refusal: the type, compared without regard to case or parameters,
  // or the body's start after a byte-order mark, an XML declaration and white space. An empty body
  // passes whatever its type. The UTF-16 body needs its length of 10 spelled out, as the string
  // would otherwise end at its first zero byte.
  const Case cases[] = {
      {"a page served as text/html", "<html><continue>0</continue></html>", "text/html", true},
      {"text/html with parameters", "<a/>", "Text/HTML; charset=UTF-8", true},
      {"a page served as XML", "\xef\xbb\xbf<?xml version=\"1.0\"?>\n <!doctype HTML>", "", true},
      {"a large page", big_page, "application/xml", true},
      {"JSON", "{\"continue\": 0}", "application/json", true},
      {"text after the declaration", "<?xml version=\"1.0\"?>\r\nbusy", "application/xml", true},
      {"an empty answer, even as a page", "", "text/html", false},
      {"space and a comment first", "\r\n  <!-- c --><continue>0</continue>", "text/xml", false},
      {"a declaration in UTF-16", std::string("\xff\xfe<\0a\0/\0>\0", 10), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream("isbn0.xml") << "earlier"; }
    { std::ofstream("isbn0.txt") << "earlier"; }
    Captured captured;
    QuerySettings query;
    try {
      // Sent as a poll because some accepted bodies have no continue and count as running. As
      // first requests they would be refused for their missing session instead.
      Run(c.body, kCheckRow, RequestKind::kPoll, captured, query, kNoAnswerLimit, 0,
          std::nullopt, c.type);
      EXPECT_FALSE(c.refused);
      // Only the XML file is compared, since the text file stays as it was while the check counts
      // as running.
      EXPECT_NE(Read("isbn0.xml"), "earlier");
    } catch (const RunError& error) {
      EXPECT_TRUE(c.refused) << error.what();
      EXPECT_EQ(error.status(), kExitService);
      const std::string message = error.what();
      // rfind from position 0 tests for a prefix. The key k of the requested address must appear
      // as *** in the message.
      EXPECT_EQ(message.rfind("isbn0.xml: http://127.0.0.1:1/x?appkey=***: the service answered with ", 0), 0u)
          << message;
      EXPECT_EQ(Read("isbn0.xml"), "earlier");
      EXPECT_EQ(Read("isbn0.txt"), "earlier");
      EXPECT_EQ(captured.out, "");
      EXPECT_EQ(FileCount(), 2u);
    }
  }
}

TEST_F(ConvertAndScanTest, ARunningCheckMustSayHowToAskAfterIt) {
  Captured captured;
  QuerySettings query;
  { std::ofstream("isbn0.xml") << "earlier"; }
  // The second body counts as running because it has no continue. In the third the scan finds
  // /session as the value, which must not pass for an identifier.
  for (const char* body : {"<continue>1</continue>", "<x/>", "<session></session><continue>3</continue>"}) {
    SCOPED_TRACE(body);
    query.session = "old";
    try {
      Run(body, kCheckRow, RequestKind::kFirst, captured, query);
      // ADD_FAILURE does not return, so the checks below and the remaining bodies still run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), kExitService);
      EXPECT_NE(std::string(error.what()).find("no session identifier"), std::string::npos);
    }
    EXPECT_EQ(Read("isbn0.xml"), "earlier");
    EXPECT_EQ(query.session, "old");
  }
  EXPECT_EQ(captured.out, "");
  // A complete first answer needs none; a poll without one keeps the old.
  EXPECT_EQ(Run("<continue>0</continue>", kCheckRow, RequestKind::kFirst, captured, query), 0);
  EXPECT_EQ(Run("<continue>1</continue>", kCheckRow, RequestKind::kPoll, captured, query), 1);
  EXPECT_EQ(query.session, "old");
  // The list rows are no check.
  EXPECT_EQ(Run("<continue>1</continue>", 1, RequestKind::kFirst, captured, query), 1);
}

TEST_F(ConvertAndScanTest, OverlongSessionWritesNoTextFile) {
  Captured captured;
  QuerySettings query;
  { std::ofstream("geo0.txt") << "earlier"; }
  EXPECT_THROW(Run("<session>" + std::string(41, 'x') + "</session>", 1,
                   RequestKind::kFirst, captured, query),
               RunError);
  EXPECT_EQ(Read("geo0.txt"), "earlier");
}

TEST_F(ConvertAndScanTest, UnwritableTextFileIsALocalError) {
  Captured captured;
  QuerySettings query;
  // A file cannot be renamed over a directory, so the text file fails whatever rights the test
  // runs with. The status must then blame the local file, not the service.
  std::filesystem::create_directory("pref0.txt");
  try {
    Run("<a/>", 0, RequestKind::kFirst, captured, query);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitLocalFile);
    EXPECT_NE(std::string(e.what()).find("pref0.txt"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_directory("pref0.txt"));
}

// Each case must fail with its own message and leave six files, the console and the session
// untouched, even when the fault shows only after much of the answer has been taken in.
TEST_F(ConvertAndScanTest, RefusedAnswerReplacesNothingAndPrintsNothing) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t row;
    std::string message;  // the start of it
    std::uint64_t limit = kNoAnswerLimit;
    std::size_t announced = 0;
    std::optional<RunError> broken;
    // An interruption keeps its own status and must not be reported as a service failure.
    int status = kExitService;
  };
  const std::string prefix = ": http://127.0.0.1:1/x?appkey=***: ";
  const std::string big = "<continue>0</continue>" + std::string(900000, 'x');
  // Offsets count bytes from the start of the body. The continue element is 10 + 1 + 11 = 22 bytes
  // long, so a NUL after it is at 22, or at 700022 behind 700000 more. In UTF-16 the mark takes 2
  // bytes and four characters take 8, which puts the NUL at 10. The announced case sends only 22
  // bytes, so the announced size alone must cause the refusal; the next one announces nothing and
  // has to be caught by its real length.
  const Case cases[] = {
      {"session too long", "<continue>1</continue><session>" + std::string(41, 'x') + "</session>",
       2, "the service sent a session identifier of 41 characters"},
      {"NUL character", std::string("<continue>0</continue>\0", 23), 1,
       "geo0.xml" + prefix + "the answer holds a NUL character at offset 22"},
      {"NUL character in UTF-16",
       std::string("\xFF\xFE<\0c\0>\0" "0\0\0\0", 12), 0,
       "pref0.xml" + prefix + "the answer holds a NUL character at offset 10"},
      {"NUL character late in a big answer",
       "<continue>0</continue>" + std::string(700000, 'x') + std::string(1, '\0'), 2,
       "isbn0.xml" + prefix + "the answer holds a NUL character at offset 700022"},
      {"announced over the limit", "<continue>0</continue>", 2,
       "isbn0.xml" + prefix + "the answer is larger than 1 MB", 1 << 20, (1 << 20) + 1},
      {"grown past the limit", "<continue>0</continue>" + std::string(1 << 20, 'x'), 2,
       "isbn0.xml" + prefix + "the answer is larger than 1 MB", 1 << 20},
      // Broken off while earlier pieces are still being converted.
      {"cut after several pieces", big, 0, "pref0.xml" + prefix + "transfer closed",
       kNoAnswerLimit, 0, RunError(kExitService, "transfer closed")},
      {"interrupted after several pieces", big, 2, "isbn0.xml" + prefix + "interrupted",
       kNoAnswerLimit, 0, RunError(kExitInterrupted, "interrupted"), kExitInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Plants the files of all three rows, so a write under another row's name is noticed too.
    for (const char* name : {"pref0.xml", "pref0.txt", "geo0.xml", "geo0.txt", "isbn0.xml", "isbn0.txt"}) {
      std::ofstream(name) << "earlier";
    }
    Captured captured;
    QuerySettings query;
    query.session = "before";
    try {
      Run(c.body, c.row, RequestKind::kFirst, captured, query, c.limit, c.announced, c.broken);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    for (const char* name : {"pref0.xml", "pref0.txt", "geo0.xml", "geo0.txt", "isbn0.xml", "isbn0.txt"}) {
      EXPECT_EQ(Read(name), "earlier") << name;
    }
    EXPECT_EQ(FileCount(), 6u);  // no temporary left
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(query.session, "before");
  }
}

TEST_F(ConvertAndScanTest, AcceptedAnswerStoresBothFilesThenSessionAndLines) {
  Captured captured;
  QuerySettings query;
  query.session = "before";
  // UTF-16 with a byte-order mark: zero bytes, but no NUL character.
  const std::string body("\xFF\xFE<\0s\0e\0s\0s\0i\0o\0n\0>\0i\0d\0<\0c\0o\0n\0t\0i\0n\0u\0e\0>\0"
                         "0\0\r\0\n\0",
                         50);
  // The body is 50 bytes: 2 for the mark and 2 for each of 24 characters. It has no closing tags,
  // which the scan does not need.
  EXPECT_EQ(Run(body, 2, RequestKind::kFirst, captured, query), 0);
  // The XML file keeps the bytes as received, while the text file loses the mark and the CR.
  EXPECT_EQ(Read("isbn0.xml"), body);
  EXPECT_EQ(Read("isbn0.txt"), AsTextFile("<session>id<continue>0\n"));
  EXPECT_EQ(query.session, "id");
  EXPECT_EQ(captured.out, "continue:0\n");
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(ConvertAndScanTest, AnswerWhoseStartMisleadsIsConvertedAsAWhole) {
  // Its first 700 KB read best as UTF-8, the rest only as CP932: the text
  // file holds the CP932 reading of all of it, and the scan that counts is
  // the one of that reading.
  // Long enough to be converted while it downloads.
  std::string body = "<continue>0</continue><a>";
  while (body.size() < 700000) body += "2\xC3\x97" "a ";
  // 0x90 cannot start a UTF-8 character, so this ending rules UTF-8 out. The earlier bytes stay
  // readable as CP932, where 0x97 and the letter a after it form one character.
  body += "\x90\xE7\x97\x74</a>\n<continue>0</continue>";
  Captured captured;
  QuerySettings query;
  EXPECT_EQ(Run(body, 0, RequestKind::kFirst, captured, query), 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 700 KB.
  EXPECT_TRUE(Read("pref0.xml") == body);
  EXPECT_TRUE(Read("pref0.txt") == AsTextFile(body));
  // One line for each continue element. A line kept from the abandoned UTF-8 reading would show up
  // as an extra one.
  EXPECT_EQ(captured.out, "continue:0\ncontinue:0\n");
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(ConvertAndScanTest, WithoutAThreadALongAnswerIsConvertedAllTheSame) {
  // Several pieces, a NUL in the last: both the whole answer and the refusal
  // come out as they do with the converting thread.
  std::string body = "<continue>0</continue><a>";
  // Grows in step with `body` as its expected CP932 form: two bytes for each three of UTF-8.
  std::string text = body;
  while (body.size() < 900000) {
    body += "\xe5\x8d\x83 ";
    text += "\x90\xe7 ";
  }
  body += "</a>";
  text += "</a>";
  // The switch outlives this test unless it is set back, which is why the failure below uses
  // ADD_FAILURE: FAIL would return before the reset.
  SetThreadStartFailsForTesting(true);
  Captured captured;
  QuerySettings query;
  EXPECT_EQ(Run(body, 0, RequestKind::kFirst, captured, query), 0);
  EXPECT_TRUE(Read("pref0.xml") == body);
  EXPECT_TRUE(Read("pref0.txt") == AsTextFile(text));
  EXPECT_EQ(captured.out, "continue:0\n");
  try {
    // Uses row 1, so a file stored by mistake would be a third one beside the two of row 0.
    Run(body + std::string(1, '\0'), 1, RequestKind::kFirst, captured, query);
    ADD_FAILURE() << "a NUL was taken";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitService);
  }
  SetThreadStartFailsForTesting(false);
  EXPECT_EQ(FileCount(), 2u);  // no temporary of the refused one
}

}  // namespace
}  // namespace toshokan

/*
 * Tests the reading of list and check answers, first from XML held in memory and then from files
 * in the temporary directory. The in-memory tests settle which elements count and how their text
 * is taken. The StoredAnswerTest fixture adds what only a file can show: encodings, a long list,
 * the two error statuses and the two-pass reading of ReadCheckAnswerInOrder.
 */
#include "retrieval/answers/library_answers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/run_error.h"
#include "retrieval/answers/in_memory_document.h"
#include "retrieval/storage/stored_answer.h"

namespace toshokan {
namespace {

using Document = InMemoryDocument;

// Counts straight from a string, so these cases need no file.
std::uint64_t Count(const std::string& text) {
  Document document(text);
  return CountLibraries(document.events());
}

TEST(CountLibrariesTest, CountsTheLibrariesOfTheList) {
  // A document element with nothing in it is at depth 1, so there is no library to count.
  EXPECT_EQ(Count("<Libraries/>"), 0u);
  EXPECT_EQ(Count("<Libraries><Library/><Library><x/></Library></Libraries>"), 2u);
  // Only a Library directly inside the document element is one.
  EXPECT_EQ(Count("<Libraries><Library><Library/></Library><x><Library/></x>"
                  "</Libraries>"),
            1u);
}

// The first library mixes known elements in an order unlike that of the struct, with a repeated,
// an empty and a nested one; the second has only a libkey, which shows that nothing is carried
// over from the first.
TEST(ReadLibrariesTest, TakesEachFieldAsTheAnswerHasIt) {
  Document document(
      "<Libraries>\n"
      "<Library><systemid>Tokyo_Setagaya</systemid><formal>&quot;中央&quot;"
      "</formal><tel></tel><geocode>139.65,35.64</geocode>"
      "<distance>1.5</distance><url_pc>http://a/?x=1&amp;y=2</url_pc>"
      "<formal>second</formal><address>a<b>nested</b>c</address></Library>\n"
      "<Library><libkey>本館</libkey></Library>\n"
      "</Libraries>\n");
  std::vector<ListedLibrary> libraries = ReadLibraries(document.events());
  // ASSERT, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(libraries.size(), 2u);
  const ListedLibrary& first = libraries[0];
  // Comparing an optional with a string fails for a missing value too, so these lines also check
  // that the field is there.
  EXPECT_EQ(first.systemid, "Tokyo_Setagaya");
  EXPECT_EQ(first.formal, "\"中央\"");  // the first of two
  EXPECT_EQ(first.tel, "");            // empty is not missing
  EXPECT_EQ(first.geocode, "139.65,35.64");
  EXPECT_EQ(first.distance, "1.5");
  // The entity &amp; arrives decoded.
  EXPECT_EQ(first.url_pc, "http://a/?x=1&y=2");
  EXPECT_EQ(first.address, "ac");  // its own text, not a nested element's
  EXPECT_FALSE(first.libkey.has_value());
  EXPECT_FALSE(first.systemname.has_value());
  EXPECT_EQ(libraries[1].libkey, "本館");
  EXPECT_FALSE(libraries[1].systemid.has_value());
}

// The first book's three systems are one with libraries, one with an error and an empty
// reserveurl, and one with a status alone. The session and continue elements before the books must
// be passed over.
TEST(ReadCheckAnswerTest, BooksSystemsAndLibrariesInTheAnswersOrder) {
  Document document(
      "<result><session>s</session><continue>0</continue><books>\n"
      "<book isbn=\"4334926940\">\n"
      "<system systemid=\"Tokyo_Setagaya\"><status>OK</status>\n"
      "<reserveurl>https://r/?isbn=1&amp;a=b</reserveurl>\n"
      "<libkeys><libkey name=\"中央\">貸出可</libkey>"
      "<libkey name=\"梅丘\">貸出中</libkey><libkey>館内のみ</libkey></libkeys>\n"
      "</system>\n"
      "<system systemid=\"No_Such\"><status>Error</status><reserveurl></reserveurl>"
      "<libkeys></libkeys></system>\n"
      "<system><status>Cache</status></system>\n"
      "</book>\n"
      "<book><system systemid=\"A\"><status>Running</status></system></book>\n"
      "</books></result>\n");
  std::vector<CheckedBook> books = ReadCheckAnswer(document.events());
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].isbn, "4334926940");
  ASSERT_EQ(books[0].systems.size(), 3u);

  const CheckedSystem& ok = books[0].systems[0];
  EXPECT_EQ(ok.systemid, "Tokyo_Setagaya");
  EXPECT_EQ(ok.status, "OK");
  EXPECT_EQ(ok.reserveurl, "https://r/?isbn=1&a=b");
  ASSERT_EQ(ok.libraries.size(), 3u);
  EXPECT_EQ(ok.libraries[0].name, "中央");
  EXPECT_EQ(ok.libraries[0].status, "貸出可");
  EXPECT_EQ(ok.libraries[1].name, "梅丘");
  EXPECT_EQ(ok.libraries[1].status, "貸出中");
  // A libkey without a name attribute is still a library, and its status is kept.
  EXPECT_FALSE(ok.libraries[2].name.has_value());
  EXPECT_EQ(ok.libraries[2].status, "館内のみ");

  const CheckedSystem& error = books[0].systems[1];
  EXPECT_EQ(error.status, "Error");
  EXPECT_FALSE(error.reserveurl.has_value());  // empty means none
  EXPECT_TRUE(error.libraries.empty());

  // A system without a systemid, and below a book without an isbn, are listed all the same, with
  // that value missing.
  EXPECT_FALSE(books[0].systems[2].systemid.has_value());
  EXPECT_EQ(books[0].systems[2].status, "Cache");
  EXPECT_FALSE(books[1].isbn.has_value());
  EXPECT_EQ(books[1].systems[0].status, "Running");
}

// White space goes from both ends of attributes and text alike, be it spaces, tabs or CR LF.
TEST(ReadCheckAnswerTest, WordsAndNamesLaidOutOnLinesOfTheirOwnMeanTheWordAlone) {
  Document check(
      "<result><books><book isbn=\"4334926940\">"
      "<system systemid=\" Tokyo_Setagaya\t\"><status>\r\n OK\r\n</status>"
      "<reserveurl>\n https://r/\n</reserveurl><reserveurl>x</reserveurl>"
      "<libkeys><libkey name=\"\n\t中央 \">\n 貸出可\n</libkey>"
      "<libkey name=\"梅 丘\">\t貸 出中\t</libkey></libkeys>"
      "</system><system><reserveurl> \n </reserveurl></system></book></books></result>");
  std::vector<CheckedBook> books = ReadCheckAnswer(check.events());
  ASSERT_EQ(books.size(), 1u);
  ASSERT_EQ(books[0].systems.size(), 2u);
  const CheckedSystem& system = books[0].systems[0];
  EXPECT_EQ(system.systemid, "Tokyo_Setagaya");
  EXPECT_EQ(system.status, "OK");
  // The first reserveurl counts, so the "x" of the second is not seen.
  EXPECT_EQ(system.reserveurl, "https://r/");
  ASSERT_EQ(system.libraries.size(), 2u);
  EXPECT_EQ(system.libraries[0].name, "中央");
  EXPECT_EQ(system.libraries[0].status, "貸出可");
  // White space inside a word is its own.
  EXPECT_EQ(system.libraries[1].name, "梅 丘");
  EXPECT_EQ(system.libraries[1].status, "貸 出中");
  // This one holds only white space: trimmed it is empty, and an empty reserveurl is taken as
  // none.
  EXPECT_FALSE(books[0].systems[1].reserveurl.has_value());

  Document list(
      "<Libraries><Library><systemid>\n Tokyo_Setagaya\n</systemid>"
      "<libkey>\t中央\r\n</libkey><formal> a </formal></Library></Libraries>");
  std::vector<ListedLibrary> libraries = ReadLibraries(list.events());
  ASSERT_EQ(libraries.size(), 1u);
  EXPECT_EQ(libraries[0].systemid, "Tokyo_Setagaya");
  EXPECT_EQ(libraries[0].libkey, "中央");
  EXPECT_EQ(libraries[0].formal, " a ");  // not a key: as the answer has it
}

// Gives each test a file path of its own, named after the test, so that tests of this fixture do
// not overwrite each other's answers. A test writes its answer with Store and then reads `path_`;
// SetUp creates no file.
class StoredAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             (std::string("toshokan-stored-") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
              ".xml"))
                .string();
  }
  // Removing a file that does not exist is no error, so a test that stores nothing passes through
  // here as well.
  void TearDown() override { std::filesystem::remove(path_); }
  void Store(const std::string& bytes) {
    // Binary mode keeps CR LF and the encoded bytes just as given. The stream is a temporary that
    // closes at the end of the statement, so the file is complete before it is read.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string path_;
};

// A hex escape runs on for as long as hex digits follow. Here a backslash or the '<' of the end
// tag stops each one; a letter from a to f put right after would become part of it.
TEST_F(StoredAnswerTest, TextIsDecodedFromTheAnswersEncoding) {
  struct Case {
    const char* bytes;
    const char* formal;
  } cases[] = {
      // Shift_JIS, as its declaration says.
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
       "<Libraries><Library><formal>\x90\xE7\x97\x74</formal></Library></Libraries>",
       "千葉"},
      // EUC-JP, with CR LF line ends.
      {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\r\n"
       "<Libraries>\r\n<Library><formal>\xC0\xE9\xCD\xD5</formal></Library>\r\n"
       "</Libraries>\r\n",
       "千葉"},
      // UTF-8 with a byte-order mark; an invalid byte becomes U+FFFD.
      {"\xEF\xBB\xBF<Libraries><Library><formal>\xE5\x8D\x83\xFF</formal>"
       "</Library></Libraries>",
       "千\xEF\xBF\xBD"},
  };
  // The bytes are added to each message, since a failure would otherwise not tell which case it
  // came from.
  for (const Case& c : cases) {
    Store(c.bytes);
    std::vector<ListedLibrary> libraries = ReadLibraries(path_);
    ASSERT_EQ(libraries.size(), 1u) << c.bytes;
    EXPECT_EQ(libraries[0].formal, c.formal) << c.bytes;
  }
}

// Each Library line takes 61 bytes in UTF-8, so the file is about 1.8 MB.
TEST_F(StoredAnswerTest, ALongListIsCounted) {
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Libraries>\n";
  for (int i = 0; i < 30000; ++i) {
    list += "<Library><formal>横浜市港北図書館</formal></Library>\n";
  }
  list += "</Libraries>\n";
  // Written in one go, after the list is complete, because each Store starts the file anew.
  Store(list);
  EXPECT_EQ(CountLibraries(path_), 30000u);
}

// The Library element is never closed, so the end tag that follows does not match it. The call
// under test both opens and reads the file, so the error is caught whichever step throws it.
TEST_F(StoredAnswerTest, AnAnswerThatIsNotXmlIsTheServicesFault) {
  Store("<Libraries><Library></Libraries>");
  try {
    CountLibraries(path_);
    // Reached only when nothing was thrown; FAIL also leaves the test.
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitService);
    // Only the start of the message is compared: the path, the complaint and the line. What
    // follows the line number may change without breaking the test.
    EXPECT_NE(std::string(error.what()).find(path_ + " is not well-formed XML (line 1"),
              std::string::npos)
        << error.what();
  }
}

// A status or reserveurl after the first library still comes before the
// libraries; the libraries come one by one, in the answer's order.
TEST_F(StoredAnswerTest, ACheckAnswerInTheOrderAReportWritesIt) {
  Store(
      "<result><books><book isbn=\"1\">"
      "<system systemid=\"Early\"><status>OK</status><libkeys>"
      "<libkey name=\"a\">貸出可</libkey></libkeys></system>"
      "<system systemid=\"Late\"><libkeys><libkey name=\"b\">貸出中</libkey>"
      "</libkeys><status>Cache</status><reserveurl>https://r</reserveurl>"
      "</system>"
      "<system systemid=\"Empty\"><status>Error</status></system>"
      "</book></books></result>");
  // A transcript of the calls: one comparison at the end checks their order as well as their
  // contents.
  std::string seen;
  CheckAnswerInOrder steps;
  // The isbn, like the systemid and name below, is read without a check, so the answer stored
  // above has to give each of them.
  steps.book = [&](const std::optional<std::string>& isbn) {
    seen += "book " + *isbn + "\n";
  };
  steps.system = [&](const CheckedSystem& system) {
    // A dash stands for a missing value, which keeps it apart from an empty one.
    seen += *system.systemid + " " + system.status.value_or("-") + " " +
            system.reserveurl.value_or("-") + "\n";
  };
  steps.library = [&](CheckedLibrary& library) {
    seen += "  " + *library.name + " " + library.status + "\n";
  };
  steps.system_end = [&]() { seen += "end\n"; };
  steps.book_end = [&]() { seen += "book end\n"; };
  ReadCheckAnswerInOrder(path_, steps);
  // Late's status and reserveurl stand after library b in the file but before it here. Empty has
  // no library, yet its header and its end both come.
  EXPECT_EQ(seen,
            "book 1\n"
            "Early OK -\n  a 貸出可\nend\n"
            "Late Cache https://r\n  b 貸出中\nend\n"
            "Empty Error -\nend\n"
            "book end\n");
}

// Nothing is stored, so there is no file at `path_`. The status has to be the one for a local
// file, not kExitService as for a malformed answer.
TEST_F(StoredAnswerTest, AMissingFileIsALocalFault) {
  try {
    CountLibraries(path_);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
  }
}

}  // namespace
}  // namespace toshokan

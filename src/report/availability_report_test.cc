/*
 * Pins the availability summary byte for byte, by comparing the whole console output. One group of
 * tests hands answer text straight to PrintReportTokens and gathers the output in a string. The
 * other writes a real file in a temporary folder and goes through PrintAvailabilityReport, which
 * adds the size line and the file errors.
 */
#include "report/availability_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/run_error.h"
#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

// The text given is Shift_JIS, so Cp932ToUtf8 is handed to the console for the case where it
// prints UTF-8.
std::string Report(std::string_view text,
                   ConsoleEncoding encoding = ConsoleEncoding::kShiftJis) {
  std::string out;
  Console console(encoding, [&](std::string_view s) { out.append(s); },
                  Cp932ToUtf8);
  PrintReportTokens(text, console);
  return out;
}

TEST(AvailabilityReportTest, TokenRules) {
  struct Case {
    const char* name;
    // A std::string, since the last case holds a NUL and needs an explicit length to keep the
    // bytes after it.
    std::string text;
    std::string printed;
  };
  // For the two names back to back, each name prints the system line and itself and raises the
  // count of names to 2. The token "ok" then prints once and brings the status mark to 2 as well,
  // so A gets no status of its own.
  const Case cases[] = {
      {"a whole library",
       "<?xml version=\"1.0\"?>\n<book isbn=\"4880861561\">\n"
       "<system systemid=\"Tokyo_Setagaya\">\n<status>OK</status>\n"
       "<libkey name=\"Central\">Lendable</libkey>\n"
       "<libkey name=\"Kyodo\">OnLoan</libkey>\n</system>\n</book>",
       "isbn=\"4880861561\"\nsystemid=\"Tokyo_Setagaya\"\nCentral : Lendable\n"
       "systemid=\"Tokyo_Setagaya\"\nKyodo : OnLoan\n"},
      {"the first token is not examined", "isbn=\"1\"", ""},
      {"a name before any systemid", "<r>\n<libkey name=\"A\">ok</libkey>",
       "\nA : ok\n"},
      {"two names back to back share the next token",
       "<r systemid=\"S\" name=\"A\" name=\"B\">ok",
       "systemid=\"S\"\nA : systemid=\"S\"\nB : ok\n"},
      {"a name with nothing after it", "<r><n name=\"A\">",
       "\nA : "},
      {"after a status, unclaimed tokens print nothing; isbn prints anyway",
       "<r><n name=\"A\">ok</n><url>http://x/?isbn=1</url><other>y</other>",
       "\nA : ok\nhttp://x/?isbn=1\n"},
      {"closing tags never print", "<r><n name=\"A\"></n>/x ok",
       "\nA : ok\n"},
      {"a name token without a closing quote prints nothing",
       "<r><n name=\"A>ok", ""},
      {"a name token without quotes prints nothing", "<r><n name=A>ok", ""},
      {"a CR token is the first unclaimed token after a name",
       "<r>\r\n<n name=\"A\">\r\n<s>ok</s>", "\nA : \r\n"},
      {"a name with spaces is printed whole",
       "<r systemid=\"S\"><libkey name=\"Central  Library Annex\">ok</libkey>",
       "systemid=\"S\"\nCentral Library Annex : ok\n"},
      {"an unclosed name gives up at the next name attribute",
       "<r><n name=\"A B><n name=\"C\">ok", "\nC : ok\n"},
      {"text ends at a NUL byte", std::string("<r><n name=\"A\">ok\0<n name=\"B\">x", 30),
       "\nA : ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Report(c.text), c.printed);
  }
}

TEST(AvailabilityReportTest, ServiceTextFollowsTheConsoleEncoding) {
  // 中央 / 貸出可 in Shift_JIS.
  std::string text = "<r systemid=\"S\"><n name=\"\x92\x86\x89\x9b\">"
                     "\x91\xdd\x8f\x6f\x89\xc2";
  // A Shift_JIS console gets the bytes as they came; the UTF-8 one below gets the same words
  // converted.
  EXPECT_EQ(Report(text, ConsoleEncoding::kShiftJis),
            "systemid=\"S\"\n\x92\x86\x89\x9b : \x91\xdd\x8f\x6f\x89\xc2\n");
  EXPECT_EQ(Report(text, ConsoleEncoding::kUtf8),
            "systemid=\"S\"\n\xe4\xb8\xad\xe5\xa4\xae : "
            "\xe8\xb2\xb8\xe5\x87\xba\xe5\x8f\xaf\n");
}

class ReportFileTest : public ::testing::Test {
 protected:
  // Starts from an empty folder even if an earlier run left one behind. The file itself is not
  // created, so a first Print finds it missing.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("toshokan-report-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    name_ = (dir_ / "isbn0.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Print() {
    std::string out;
    Console console(ConsoleEncoding::kShiftJis,
                    [&](std::string_view s) { out.append(s); }, Cp932ToUtf8);
    PrintAvailabilityReport(console, name_);
    return out;
  }
  std::filesystem::path dir_;
  std::string name_;
};

TEST_F(ReportFileTest, MissingEmptyAndUnreadableFiles) {
  EXPECT_EQ(Print(), "");
  { std::ofstream(name_, std::ios::binary); }
  // Unlike a missing file, an empty one prints its size. The temporary stream closes at the end of
  // its statement, before Print opens the file.
  EXPECT_EQ(Print(), "0\n");
  { std::ofstream(name_, std::ios::binary) << "<a>\n<b isbn=\"1\">\n"; }
  // 17 is 4 bytes for the first line and 13 for the second; binary mode keeps each newline a
  // single byte.
  EXPECT_EQ(Print(), "17\nisbn=\"1\"\n");
  // The file has to go first, as a folder cannot take a name that a file holds.
  std::filesystem::remove(name_);
  std::filesystem::create_directory(name_);
  try {
    Print();
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitLocalFile);
    EXPECT_NE(std::string(e.what()).find("isbn0.txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace toshokan

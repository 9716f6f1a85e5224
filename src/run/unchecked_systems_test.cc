#include "run/unchecked_systems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace toshokan {
namespace {

std::vector<std::string> NotChecked(std::string_view text) {
  TokenStream tokens(text, " <>\n");
  return SystemsNotChecked(tokens);
}

TEST(UncheckedSystemsTest, NamesEachSystemAnsweredErrorOnce) {
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
      "<result><session>s</session><continue>0</continue><books>"
      "<book isbn=\"4334926940\">"
      "<system systemid=\"Tokyo_Setagay\"><status>Error</status></system>"
      "<system systemid=\"Tokyo_Setagaya\"><status>OK</status>"
      "<reserveurl>http://r/?systemid=Q_Q</reserveurl>"
      "<libkeys><libkey name=\"a\">Error</libkey></libkeys></system>"
      "<system systemid=\"Chiba_X\"><status>Error</status><status>OK</status></system>"
      "</book>"
      "<book isbn=\"4880861561\">"
      "<system systemid=\"Chiba_Y\"><status>OK</status><status>Error</status></system>"
      "<system systemid=\"Tokyo_Setagay\"><status>Error</status></system>"
      "<system><status>Error</status></system>"
      "<system systemid=\"Kanagawa_Z\"><status>Errors</status></system>"
      "<system systemid=\"Kanagawa_W\"><status>Running</status></system>"
      "<system systemid=\"Kanagawa_V\"><status></status></system>"
      "</book></books></result>";
  EXPECT_EQ(NotChecked(answer), (std::vector<std::string>{"Tokyo_Setagay", "Chiba_X"}));
  EXPECT_TRUE(NotChecked("<result><continue>0</continue></result>").empty());
  EXPECT_TRUE(NotChecked("").empty());
}

TEST(UncheckedSystemsTest, AnswersTheXmlReaderRefusesAreReadAsTheSummaryReadsThem) {
  // A byte-order mark and a line end before the declaration, a stray '&',
  // white space around the words and inside an id, an answer cut short.
  EXPECT_EQ(NotChecked("&#xFEFF;\n<?xml version=\"1.0\"?>\n<result><book isbn=\"1\">\n"
                       "<system systemid=\" A_B\t\">\n<status>\n Error\t\n</status>\n"
                       "<libkey name=\"R&D\">x</libkey></system>\n"
                       "<system systemid='C D'><status>\tError</status></system>\n"
                       "<system systemid=\"E_F\"><status>Error"),
            (std::vector<std::string>{"A_B", "C D", "E_F"}));
  // CR LF line ends, as the text is stored on Windows.
  EXPECT_EQ(NotChecked("<?xml version=\"1.0\"?>\r\n<system systemid=\"A_B\">\r\n"
                       "<status>\r\n Error\r\n</status>\r\n</system>\r\n"),
            (std::vector<std::string>{"A_B"}));
  // The text holds what code page 932 lacks as references, and markup as
  // entities: the ids are what they stand for.
  EXPECT_EQ(NotChecked("<system systemid=\"T&#x009B;2J_&amp;&#20448;&#x;&bogus;\">"
                       "<status>Error</status></system>"),
            (std::vector<std::string>{"T\xc2\x9b" "2J_&\xe4\xbf\xa0&#x;&bogus;"}));
}

TEST(UncheckedSystemsTest, WarningsNameTheSystemPrintable) {
  EXPECT_EQ(SystemNotCheckedWarning("Tokyo_Setagay"),
            "the service could not check system Tokyo_Setagay; is the id right? "
            "toshokan --systems wordPREFECTURE lists the ids");
  // What a terminal would obey shows as '?': C0 but TAB, DEL, C1 (U+009B
  // is a CSI of one character).
  EXPECT_EQ(SystemNotCheckedWarning("a\x1b]2;t\x07\t\x7f\xc2\x9b" "2J"),
            "the service could not check system a?]2;t?\t??2J; is the id right? "
            "toshokan --systems wordPREFECTURE lists the ids");
}

TEST(UncheckedSystemsTest, TheStoredTextIsShiftJisAndAMissingFileNamesNone) {
  auto dir = std::filesystem::temp_directory_path() / "toshokan-unchecked-systems";
  std::filesystem::create_directories(dir);
  const std::string text = (dir / "isbn0.txt").string();
  std::ofstream(text, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<result><book isbn=\"1\">"
         "<system systemid=\"\x93\x8c\x8b\x9e_X\"><status>Error</status></system>"
         "</book></result>\n";
  std::string lines;
  WarnOfSystemsNotChecked(text, [&](std::string_view line) { lines += line; });
  EXPECT_EQ(lines,
            "toshokan: the service could not check system \xe6\x9d\xb1\xe4\xba\xac_X; is "
            "the id right? toshokan --systems wordPREFECTURE lists the ids\n");
  EXPECT_TRUE(SystemsNotChecked((dir / "isbn1.txt").string()).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace toshokan

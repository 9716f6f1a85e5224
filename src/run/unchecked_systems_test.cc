#include "run/unchecked_systems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace toshokan {
namespace {

std::vector<std::string> NotChecked(const std::string& text) {
  std::size_t offset = 0;
  std::unique_ptr<XmlReader> reader =
      OpenXmlReader([&](char* buffer, std::size_t capacity) {
        std::size_t n = std::min(capacity, text.size() - offset);
        std::memcpy(buffer, text.data() + offset, n);
        offset += n;
        return n;
      });
  return SystemsNotChecked([&]() -> const XmlEvent& { return reader->Next(); });
}

TEST(UncheckedSystemsTest, NamesEachSystemAnsweredErrorOnce) {
  const std::string answer =
      "<result><session>s</session><continue>0</continue><books>"
      "<book isbn=\"4334926940\">"
      "<system systemid=\"Tokyo_Setagay\"><status>Error</status></system>"
      "<system systemid=\"Tokyo_Setagaya\"><status>OK</status>"
      "<libkeys><libkey name=\"a\">Error</libkey></libkeys></system>"
      "<system systemid=\"Chiba_X\"><status>Error</status><status>OK</status></system>"
      "</book>"
      "<book isbn=\"4880861561\">"
      "<system systemid=\"Chiba_Y\"><status>OK</status><status>Error</status></system>"
      "<system systemid=\"Tokyo_Setagay\"><status>Error</status></system>"
      "<system><status>Error</status></system>"
      "<system systemid=\"Kanagawa_Z\"><status>Errors</status></system>"
      "<system systemid=\"Kanagawa_W\"><status>Running</status></system>"
      "</book></books></result>";
  EXPECT_EQ(NotChecked(answer), (std::vector<std::string>{"Tokyo_Setagay", "Chiba_X"}));
  EXPECT_TRUE(NotChecked("<result><continue>0</continue></result>").empty());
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

TEST(UncheckedSystemsTest, AStoredAnswerIsReadInItsEncodingAndABrokenOneNamesNone) {
  auto dir = std::filesystem::temp_directory_path() / "toshokan-unchecked-systems";
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "isbn0.xml").string();
  const std::string broken = (dir / "isbn1.xml").string();
  std::ofstream(good, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><result><book isbn=\"1\">"
         "<system systemid=\"\x93\x8c\x8b\x9e_X\"><status>Error</status></system>"
         "</book></result>";
  std::ofstream(broken, std::ios::binary)
      << "<result><book><system systemid=\"A_B\"><status>Error</status></system><";
  std::string lines;
  WarnOfSystemsNotChecked(good, [&](std::string_view line) { lines += line; });
  EXPECT_EQ(lines,
            "toshokan: the service could not check system \xe6\x9d\xb1\xe4\xba\xac_X; is "
            "the id right? toshokan --systems wordPREFECTURE lists the ids\n");
  EXPECT_TRUE(SystemsNotChecked(broken).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace toshokan

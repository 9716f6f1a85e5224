/*
 * Runs PrintBriefReport on small stored answers and compares the whole printed text, so order,
 * spacing and singular forms are pinned along with the counts. A test composes XML with Check and
 * Libraries, writes it with Store, and passes the paths in a BriefSources to Print, which gathers
 * the console's bytes in a string.
 */
#include "report/brief_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

class BriefReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture running at once in separate
    // processes do not remove each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("toshokan-brief-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Store(const std::string& name, const std::string& xml) {
    std::string path = (dir_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << xml;
    return path;
  }

  // The result holds bytes in `encoding`; a kShiftJis one has to be converted back before it is
  // compared with UTF-8 text.
  std::string Print(const BriefSources& sources,
                    ConsoleEncoding encoding = ConsoleEncoding::kUtf8) {
    std::string out;
    Console console(encoding, [&out](std::string_view s) { out.append(s); },
                    Cp932ToUtf8);
    PrintBriefReport(sources, console);
    return out;
  }

  std::filesystem::path dir_;
};

std::string Check(const std::string& books) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><session>s"
         "</session><continue>0</continue><books>" + books +
         "</books></result>\n";
}

std::string Libraries(std::initializer_list<std::pair<const char*, const char*>>
                          libraries) {
  std::string xml = "<libkeys>";
  for (const auto& [name, status] : libraries) {
    xml += std::string("<libkey name=\"") + name + "\">" + status + "</libkey>";
  }
  return xml + "</libkeys>";
}

TEST_F(BriefReportTest, LendingNearestFirstThenTheOtherWordsCounted) {
  const std::string check = Store(
      "isbn0.xml",
      Check("<book isbn=\"4334926940\">"
            "<system systemid=\"Far_Away\"><status>OK</status>"
            "<reserveurl>https://r.example/?isbn=4334926940</reserveurl>" +
            Libraries({{"本館", "貸出可"}, {"東", "貸出中"}, {"西", "蔵書なし"},
                       {"南", "貸出中"}, {"北", "新しい言葉"},
                       {"分館", "館内のみ"}}) +
            "</system>"
            "<system systemid=\"Near_By\"><status>OK</status><reserveurl/>" +
            Libraries({{"駅前", "貸出可"}, {"中央", "貸出可"}}) +
            "</system>"
            "<system systemid=\"Tokyo_Setagay\"><status>Error</status>"
            "</system></book>"));
  const std::string geo = Store(
      "geo0.xml",
      "<Libraries>"
      "<Library><systemid>Near_By</systemid><libkey>中央</libkey>"
      "<distance>0.25</distance></Library>"
      "<Library><systemid>Far_Away</systemid><libkey>本館</libkey>"
      "<geocode>139.0,35.1</geocode></Library>"
      "</Libraries>");
  // The 8 libraries are 6 of Far_Away and 2 of Near_By; the system in Error adds none. 中央 has a
  // stored distance. 本館 has only a geocode, 0.1 degree of latitude north of the point, which makes
  // about 11.1 km. 駅前 is missing from the answer to the point, so it comes last, without a
  // distance.
  EXPECT_EQ(Print({{check}, geo, GeoPoint{139.0, 35.0}}),
            "4334926940  available at 3 of 8 libraries\n"
            "  貸出可  中央 (Near_By, 0.2 km), 本館 (Far_Away, 11.1 km), "
            "駅前 (Near_By)\n"
            "  貸出中  2 libraries · 館内のみ 1 · 蔵書なし 1 · 新しい言葉 1\n"
            "  Error  Tokyo_Setagay\n"
            "  reserve: https://r.example/?isbn=4334926940\n");
}

TEST_F(BriefReportTest, ABookNoLibraryLendsIsOneLine) {
  // The first book has 蔵書なし ahead of 貸出中, to show that the words print in the order of their
  // states and not of the answer. The second has an OK system with no libraries, so there is
  // nothing to count.
  const std::string first = Store(
      "isbn0.xml",
      Check("<book isbn=\"4880861561\"><system systemid=\"A\"><status>OK"
            "</status>" +
            Libraries({{"a", "蔵書なし"}, {"b", "貸出中"}, {"c", "蔵書なし"}}) +
            "</system></book>"
            "<book isbn=\"4880862843\"><system systemid=\"A\"><status>OK"
            "</status><libkeys/></system></book>"));
  const std::string second = Store(
      "isbn1.xml",
      Check("<book isbn=\"9784334926946\"><system systemid=\"A\"><status>OK"
            "</status>" + Libraries({{"a", "貸出可"}}) + "</system></book>"));
  // No answer to the point: no distances, the answer's order.
  EXPECT_EQ(Print({{first, second}, std::nullopt, std::nullopt}),
            "4880861561  not available now: 貸出中 at 1, 蔵書なし at 2\n"
            "4880862843  not available now: held by none of the libraries "
            "checked\n"
            "9784334926946  available at 1 of 1 library\n"
            "  貸出可  a (A)\n"
            "\n"
            "1 of 3 books can be borrowed now:\n"
            "  9784334926946  a (A)\n");
}

TEST_F(BriefReportTest, AShiftJisConsoleGetsItsOwnMiddleDot) {
  const std::string check = Store(
      "isbn0.xml",
      Check("<book isbn=\"1\"><system systemid=\"A\">" +
            Libraries({{"a", "貸出可"}, {"b", "貸出中"}, {"c", "予約中"}}) +
            "</system></book>"));
  const std::string out =
      Print({{check}, std::nullopt, std::nullopt}, ConsoleEncoding::kShiftJis);
  // Code page 932 has no U+00B7, the dot of the UTF-8 report, so the katakana middle dot U+30FB is
  // expected here.
  EXPECT_EQ(Cp932ToUtf8(out),
            "1  available at 1 of 3 libraries\n"
            "  貸出可  a (A)\n"
            "  貸出中  1 library ・ 予約中 1\n");
}

}  // namespace
}  // namespace toshokan

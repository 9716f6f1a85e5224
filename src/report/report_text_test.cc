#include "report/report_text.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

std::string Printed(ConsoleEncoding encoding, std::string_view pattern) {
  std::string out;
  Console console(encoding, [&out](std::string_view s) { out.append(s); },
                  Cp932ToUtf8);
  PrintMessage(console, pattern,
               {[&] { console.Print("<one>"); }, [&] { console.Print("<two>"); }});
  return out;
}

TEST(PrintMessageTest, EachPieceWhereThePatternPutsItInTheConsolesBytes) {
  // A translation may put the pieces in its own order, or one twice.
  EXPECT_EQ(Printed(ConsoleEncoding::kUtf8, "%2$s の %1$s"), "<two> の <one>");
  EXPECT_EQ(Printed(ConsoleEncoding::kUtf8, "%s, %s."), "<one>, <two>.");
  EXPECT_EQ(Printed(ConsoleEncoding::kUtf8, "%1$s=%1$s"), "<one>=<one>");
  // The text around the pieces is UTF-8: a Shift_JIS console gets its bytes.
  EXPECT_EQ(Printed(ConsoleEncoding::kShiftJis, "%2$s 館中 %1$s 館"),
            "<two> " + Utf8ToShiftJis("館中") + " <one> " + Utf8ToShiftJis("館"));
  EXPECT_EQ(Printed(ConsoleEncoding::kUtf8, "100%%"), "100%");
}

}  // namespace
}  // namespace toshokan

/*
 * Converts UTF-8 text for the console and formats the counts and distances of reports.
 */
#include "report/report_text.h"

#include <cstdio>

#include "encoding/kanji_converter.h"

namespace toshokan {

std::string Utf8ToShiftJis(std::string_view utf8) {
  std::string sjis;
  StreamConverter converter(
      TextEncoding::kUtf8, KanjiOutput::kShiftJisLf,
      [&sjis](std::string_view piece) { sjis.append(piece); });
  converter.Feed(utf8);
  // Must follow Feed: it ends the input, so the text is complete only after it.
  converter.Finish();
  return sjis;
}

void PrintUtf8Text(Console& console, std::string_view utf8) {
  if (console.encoding() == ConsoleEncoding::kUtf8) {
    // Already the console's bytes; Print masks controls as for any text.
    console.Print(utf8);
  } else {
    console.PrintServiceText(Utf8ToShiftJis(utf8));
  }
}

// Only 1 is singular; 0 gives "0 libraries".
std::string LibraryCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " library" : " libraries");
}

std::string OneDecimal(double km) {
  char text[64];
  // Longer output would be cut to the buffer.
  std::snprintf(text, sizeof text, "%.1f", km);
  return text;
}

}  // namespace toshokan

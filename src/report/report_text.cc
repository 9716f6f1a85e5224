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

std::string FillIn(std::string_view pattern,
                   std::initializer_list<std::string_view> values) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char digit = i + 2 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '{' && digit >= '1' && digit <= '9' &&
        pattern[i + 2] == '}' &&
        static_cast<std::size_t>(digit - '1') < values.size()) {
      text += *(values.begin() + (digit - '1'));
      i += 2;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

std::string LibraryCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " library" : " libraries");
}

std::string OneDecimal(double km) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", km);
  return text;
}

}  // namespace toshokan

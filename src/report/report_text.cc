#include "report/report_text.h"

#include <cstdio>

#include "base/messages.h"
#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

constexpr char kPieceMark = '\x01';

}  // namespace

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

void PrintMessage(Console& console, std::string_view pattern,
                  std::initializer_list<std::function<void()>> pieces) {
  // Each piece's place is marked by a control no message holds and a digit;
  // the text between the marks is printed, each mark replaced by its piece.
  const std::string filled =
      Format(pattern, {"\x01" "0", "\x01" "1", "\x01" "2", "\x01" "3"});
  std::size_t start = 0;
  for (std::size_t at = filled.find(kPieceMark); at != std::string::npos;
       at = filled.find(kPieceMark, start)) {
    if (at > start) PrintUtf8Text(console, filled.substr(start, at - start));
    const std::size_t piece = at + 1 < filled.size()
                                  ? static_cast<unsigned char>(filled[at + 1]) - '0'
                                  : pieces.size();
    if (piece < pieces.size()) pieces.begin()[piece]();
    start = at + 2;
  }
  if (start < filled.size()) PrintUtf8Text(console, filled.substr(start));
}

const char* ListSeparator() {
  // TRANSLATORS: between the items of a list on one line (status words,
  // library names).
  return _(", ");
}

std::string LibraryCount(std::size_t count) {
  return Format(P_("%s library", "%s libraries", count), {std::to_string(count)});
}

std::string OneDecimal(double km) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", km);
  return text;
}

}  // namespace toshokan

#include "encoding/code_page.h"

#include <windows.h>

#include <string>

#include "base/run_error.h"

namespace toshokan {
namespace {

bool IsLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

/// Decodes `size` bytes as exactly one UTF-16 unit of `code_page`; 0 when
/// they are not one character there.
char16_t DecodeOne(UINT code_page, const unsigned char* bytes, int size) {
  wchar_t units[4];
  const int count =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS,
                          reinterpret_cast<const char*>(bytes), size, units, 4);
  return count == 1 ? static_cast<char16_t>(units[0]) : 0;
}

}  // namespace

std::vector<char16_t> LoadCp932DoubleByteTable() {
  if (!IsValidCodePage(932)) {
    throw RunError(kExitUsage,
                   "cannot load the Shift_JIS (code page 932) table: this "
                   "Windows has no code page 932; add Japanese language support");
  }
  std::vector<char16_t> table(kCp932TableSize);
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrailByte(trail)) continue;
      const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      const char16_t unit = DecodeOne(932, pair, 2);
      // Some versions hand back the default character (KATAKANA MIDDLE DOT)
      // for an unassigned pair instead of failing; only 0x81 0x45 is that dot.
      if (unit == u'\u30FB' && !(lead == 0x81 && trail == 0x45)) continue;
      table[(lead << 8) | trail] = unit;
    }
  }
  return table;
}

std::vector<char32_t> LoadJisX0212Table() {
  // Code page 20932 is a double-byte table: where it does not take the
  // three-byte 0x8F sequences as one character, the table stays empty and
  // such text becomes U+FFFD.
  std::vector<char32_t> table(kJisX0212TableSize);
  if (!IsValidCodePage(20932)) return table;
  for (int row = 0; row < 94; ++row) {
    for (int cell = 0; cell < 94; ++cell) {
      const unsigned char code[3] = {0x8F, static_cast<unsigned char>(0xA1 + row),
                                     static_cast<unsigned char>(0xA1 + cell)};
      const char16_t unit = DecodeOne(20932, code, 3);
      if (unit != 0 && unit != u'\u30FB' && !(unit >= 0xD800 && unit <= 0xDFFF)) {
        table[row * 94 + cell] = unit;
      }
    }
  }
  return table;
}

}  // namespace toshokan

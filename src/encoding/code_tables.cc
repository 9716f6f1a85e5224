#include "encoding/code_tables.h"

#include <utility>

#include "encoding/code_page.h"

namespace toshokan::kanji {
namespace {

bool IsNecSelectedIbm(unsigned code) {
  const unsigned lead = code >> 8;
  return lead == 0xED || lead == 0xEE;
}

}  // namespace

Cp932Tables BuildCp932Tables() {
  Cp932Tables tables;
  tables.decode = LoadCp932DoubleByteTable();
  tables.decode.resize(kCp932TableSize);
  tables.encode.assign(0x10000, 0);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    tables.encode[0xFF61 + (b - 0xA1)] = static_cast<std::uint16_t>(b);
  }
  // Ascending order, so that of two codes for one character the lower wins;
  // the NEC-selected copies of the IBM extensions (leads 0xED, 0xEE) lose to
  // any other code, which is how Windows itself writes them back.
  for (unsigned code = 0x8140; code < 0x10000; ++code) {
    const char16_t unit = tables.decode[code];
    if (unit == 0) continue;
    std::uint16_t& slot = tables.encode[unit];
    if (slot == 0 || (IsNecSelectedIbm(slot) && !IsNecSelectedIbm(code))) {
      slot = static_cast<std::uint16_t>(code);
    }
  }
  // The JIS-style code points of characters that code page 932 maps to
  // their full-width or other forms.
  constexpr std::pair<char16_t, char16_t> kJisStyle[] = {
      {0x301C, 0xFF5E},  // WAVE DASH -> FULLWIDTH TILDE
      {0x2016, 0x2225},  // DOUBLE VERTICAL LINE -> PARALLEL TO
      {0x2212, 0xFF0D},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
      {0x00A2, 0xFFE0},  // CENT SIGN -> FULLWIDTH CENT SIGN
      {0x00A3, 0xFFE1},  // POUND SIGN -> FULLWIDTH POUND SIGN
      {0x00AC, 0xFFE2},  // NOT SIGN -> FULLWIDTH NOT SIGN
      {0x2014, 0x2015},  // EM DASH -> HORIZONTAL BAR
  };
  for (const auto& [jis, windows] : kJisStyle) {
    if (tables.encode[jis] == 0) tables.encode[jis] = tables.encode[windows];
  }
  return tables;
}

}  // namespace toshokan::kanji

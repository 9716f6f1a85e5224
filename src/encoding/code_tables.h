#ifndef TOSHOKAN_ENCODING_CODE_TABLES_H_
#define TOSHOKAN_ENCODING_CODE_TABLES_H_

#include <cstdint>
#include <vector>

namespace toshokan::kanji {

// The character tables the decoders and the writers share: code page 932
// both ways, JIS X 0212, and the arithmetic that lays JIS X 0208 over code
// page 932.

/// The CP932 mapping both ways, built once from the platform's table.
struct Cp932Tables {
  std::vector<char16_t> decode;  // (lead << 8) | trail -> UTF-16 unit, 0 none
  std::vector<std::uint16_t> encode;  // BMP code point -> code, 0 none;
                                      // a code below 0x100 is one byte
};

Cp932Tables BuildCp932Tables();

[[gnu::always_inline]] inline const Cp932Tables& Cp932() {
  static const Cp932Tables tables = BuildCp932Tables();
  return tables;
}

/// Size of the JIS X 0212 table: 94 rows of 94 cells.
inline constexpr int kJisX0212TableSize = 94 * 94;

/// JIS X 0212 as EUC-JP carries it after 0x8F: entry (b1 - 0xA1) * 94 +
/// (b2 - 0xA1) holds the code point of 0x8F b1 b2, or 0 where that is no
/// character. Compiled in (jis_x0212_table.cc, generated from the C
/// library's iconv by scripts/make-jis-x0212-table), because Windows has no
/// such table: so both builds give the same bytes.
extern const char16_t kJisX0212Table[kJisX0212TableSize];

/// The JIS X 0212 character of b1 b2 (each 0xA1-0xFE), 0 where none.
inline char32_t DecodeJisX0212(unsigned b1, unsigned b2) {
  return kJisX0212Table[(b1 - 0xA1) * 94 + (b2 - 0xA1)];
}

/// Maps a JIS X 0208 code (both bytes 0x21-0x7E) to its Shift_JIS code, so
/// that EUC-JP and ISO-2022-JP share the CP932 table and come out like it
/// (NEC row 13, the NEC-selected IBM extensions in rows 89-92).
inline unsigned JisToShiftJis(unsigned j1, unsigned j2) {
  const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  const unsigned s2 = (j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
  return s1 << 8 | s2;
}

}  // namespace toshokan::kanji

#endif  // TOSHOKAN_ENCODING_CODE_TABLES_H_

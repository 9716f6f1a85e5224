#ifndef TOSHOKAN_ENCODING_CODE_PAGE_H_
#define TOSHOKAN_ENCODING_CODE_PAGE_H_

#include <vector>

namespace toshokan {

// The platform's character tables, loaded once per process by the kanji
// converter. The conversion itself is ours; the platform only supplies the
// mappings, so that we carry no copy of them.

/// Size of the double-byte table: one entry per (lead << 8) | trail.
inline constexpr int kCp932TableSize = 0x10000;

/// Size of the JIS X 0212 table: 94 rows of 94 cells.
inline constexpr int kJisX0212TableSize = 94 * 94;

/// The double-byte characters of code page 932, as the platform maps them:
/// entry (lead << 8) | trail holds the UTF-16 unit of that pair, or 0 where
/// the pair is no character. Single bytes are not in it. Throws RunError when
/// the platform has no code page 932 at all.
std::vector<char16_t> LoadCp932DoubleByteTable();

/// JIS X 0212 as EUC-JP carries it after 0x8F: entry (b1 - 0xA1) * 94 +
/// (b2 - 0xA1) holds the code point of 0x8F b1 b2, or 0 where the platform
/// knows none (some platforms know none at all).
std::vector<char32_t> LoadJisX0212Table();

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_CODE_PAGE_H_

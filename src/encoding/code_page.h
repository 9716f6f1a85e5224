#ifndef TOSHOKAN_ENCODING_CODE_PAGE_H_
#define TOSHOKAN_ENCODING_CODE_PAGE_H_

#include <vector>

namespace toshokan {

// The platform's code page 932 table, loaded once per process by the kanji
// converter. The conversion itself is ours; the platform only supplies the
// mapping, so that we carry no copy of it. (JIS X 0212, which Windows has
// no table for, is compiled in: code_tables.h.)

/// Size of the double-byte table: one entry per (lead << 8) | trail.
inline constexpr int kCp932TableSize = 0x10000;

/// The double-byte characters of code page 932, as the platform maps them:
/// entry (lead << 8) | trail holds the UTF-16 unit of that pair, or 0 where
/// the pair is no character. Single bytes are not in it. Throws RunError when
/// the platform has no code page 932 at all.
std::vector<char16_t> LoadCp932DoubleByteTable();

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_CODE_PAGE_H_

#ifndef TOSHOKAN_ENCODING_SEARCH_WORD_H_
#define TOSHOKAN_ENCODING_SEARCH_WORD_H_

#include <optional>
#include <string>
#include <string_view>

#include "encoding/kanji_converter.h"

namespace toshokan {

/// The search word used when none is given: "千葉" in Shift_JIS (CP932).
inline constexpr char kDefaultSearchWord[] = "\x90\xE7\x97\x74";

/// The search word as the service's pref value: converted to UTF-8, then
/// every byte written as '%' and two lowercase hex digits, letters and digits
/// included; a space is "%20". Empty stays empty. The word is read in
/// `system_encoding` (what the system says its command line is) when it is
/// valid in it; otherwise, or without one, its encoding is recognised.
std::string EncodeSearchWord(
    std::string_view word,
    std::optional<TextEncoding> system_encoding = std::nullopt);

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_SEARCH_WORD_H_

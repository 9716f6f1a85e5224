#ifndef TOSHOKAN_ENCODING_SEARCH_WORD_H_
#define TOSHOKAN_ENCODING_SEARCH_WORD_H_

#include <string>
#include <string_view>

namespace toshokan {

/// The search word used when none is given: "千葉" in Shift_JIS (CP932).
inline constexpr char kDefaultSearchWord[] = "\x90\xE7\x97\x74";

/// The search word as the service's pref value: converted to UTF-8 (its
/// encoding is recognised: CP932 from a Windows command line, UTF-8 from a
/// UTF-8 locale), then every byte written as '%' and two lowercase hex
/// digits, letters and digits included; a space is "%20". Empty stays empty.
std::string EncodeSearchWord(std::string_view word);

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_SEARCH_WORD_H_

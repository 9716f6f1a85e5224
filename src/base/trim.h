#ifndef TOSHOKAN_BASE_TRIM_H_
#define TOSHOKAN_BASE_TRIM_H_

#include <string_view>

namespace toshokan {

/// White space as the C locale counts it.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

/// The white space of a protocol header or a typed number: spaces, tabs and
/// the bytes of a line end.
inline constexpr std::string_view kSpaceAndLineEnds = " \t\r\n";

/// `text` without the bytes of `space` at its start and its end.
constexpr std::string_view Trim(std::string_view text,
                                std::string_view space = kWhiteSpace) {
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_TRIM_H_

#ifndef TOSHOKAN_STANDIN_BODY_ENCODING_H_
#define TOSHOKAN_STANDIN_BODY_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace toshokan::standin {

/// An encoding the stand-in can answer in.
struct BodyEncoding {
  std::string xml_name;    // for the XML declaration and the Content-Type
  std::string iconv_name;  // empty for UTF-8, which needs no conversion
};

/// The encoding named on the command line (utf-8, euc-jp, shift_jis,
/// iso-2022-jp, in any letter case), or nothing for an unknown name.
std::optional<BodyEncoding> FindBodyEncoding(std::string_view option);

/// Converts a UTF-8 body. A character the target cannot hold becomes the XML
/// character reference &#xHHHH; and a byte that is not UTF-8 becomes &#xFFFD;,
/// so nothing is dropped. Throws RunError only if iconv lacks the encoding.
std::string EncodeBody(const std::string& utf8, const BodyEncoding& encoding);

}  // namespace toshokan::standin

#endif  // TOSHOKAN_STANDIN_BODY_ENCODING_H_

#ifndef TOSHOKAN_ENCODING_PLAIN_CONVERSION_H_
#define TOSHOKAN_ENCODING_PLAIN_CONVERSION_H_

#include <string>
#include <string_view>

#include "encoding/text_encoding.h"

namespace toshokan {

/// `text`, read in `from` (a byte-order mark at its start dropped), as
/// Shift_JIS with LF line ends, made by the plain loops alone: every run of ASCII copied as it is, the CR LF pairs collapsed
/// a buffer at a time, every character decoded one by one. The fast paths of
/// the converter a run uses must give these bytes; the unit tests, the
/// fuzzers and the kernels bench compare the two.
std::string PlainShiftJisConversion(TextEncoding from, std::string_view text);

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_PLAIN_CONVERSION_H_

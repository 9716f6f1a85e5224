#ifndef TOSHOKAN_ENCODING_TEXT_ENCODING_H_
#define TOSHOKAN_ENCODING_TEXT_ENCODING_H_

#include <functional>
#include <string_view>

namespace toshokan {

/// The conversions the program uses.
enum class KanjiOutput {
  kUtf8,            // "-w80": UTF-8 without a byte-order mark
  kShiftJisLf,      // "-s -d": Shift_JIS (code page 932), every CR LF made LF
};

/// The encodings the converter reads.
enum class TextEncoding {
  kAscii,
  kUtf8,
  kCp932,
  kEucJp,
  kIso2022Jp,
  kUtf16Le,
  kUtf16Be,
};

/// Receives converted text piece by piece.
using PieceSink = std::function<void(std::string_view piece)>;

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_TEXT_ENCODING_H_

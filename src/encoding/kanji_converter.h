#ifndef TOSHOKAN_ENCODING_KANJI_CONVERTER_H_
#define TOSHOKAN_ENCODING_KANJI_CONVERTER_H_

#include <string>
#include <string_view>

// The rest of the program reaches the converter through this header: the
// streaming forms and recognition come with it.
#include "encoding/answer_converter.h"
#include "encoding/recognition.h"
#include "encoding/stream_converter.h"
#include "encoding/text_encoding.h"

namespace toshokan {

/// Every change of character encoding goes through this converter. The input
/// encoding is recognised, never named: ASCII, UTF-8 (with or without BOM),
/// Shift_JIS / CP932, EUC-JP, ISO-2022-JP, UTF-16 with BOM. Recognition
/// takes a byte-order mark first; then the encoding an XML declaration
/// names, when the text is valid in it (7-bit text with ISO-2022-JP escapes
/// is ISO-2022-JP whatever ASCII-compatible encoding it declares); then a
/// rating of the readings.
/// Output is sized by the converter. Nothing is dropped: an invalid input
/// sequence becomes U+FFFD, a character without a CP932 form "&#xHHHH;".
class KanjiConverter {
 public:
  /// Sets the conversion the following NkfConvert calls perform. Accepts
  /// exactly "-w80" and "-s -d"; returns false (and changes nothing) for any
  /// other option text.
  bool SetNkfOption(std::string_view options);

  /// Converts `in` (all of it, NUL bytes included) under the current option.
  std::string NkfConvert(std::string_view in) const;

  /// Receives converted text piece by piece.
  using PieceSink = toshokan::PieceSink;
  /// The same conversion, handed to `out` in pieces as it is made, so that a
  /// big text is never held twice.
  void NkfConvert(std::string_view in, const PieceSink& out) const;

 private:
  KanjiOutput output_ = KanjiOutput::kUtf8;
};

/// `text` read as `from`, in UTF-8.
std::string ConvertToUtf8(TextEncoding from, std::string_view text);

/// Shift_JIS (CP932) to UTF-8 without recognition, for the console.
std::string Cp932ToUtf8(std::string_view sjis);

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_KANJI_CONVERTER_H_

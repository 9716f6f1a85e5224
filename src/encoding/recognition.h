#ifndef TOSHOKAN_ENCODING_RECOGNITION_H_
#define TOSHOKAN_ENCODING_RECOGNITION_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "encoding/text_encoding.h"

namespace toshokan {

/// How far into a text recognition looks. The defaults are the program's;
/// tests shrink them so that short texts reach every path. Every recogniser
/// given the same windows decides the same for the same text.
struct RecognitionWindows {
  /// The byte-order mark and the XML declaration must lie in this many
  /// bytes at the start.
  std::size_t prologue = 2048;
  /// Readings with equally few invalid sequences are rated on this many
  /// bytes from the first byte above 0x7F.
  std::size_t rated = 16384;
  /// An answer converted as it arrives has its reading chosen once this
  /// many bytes from the first byte above 0x7F are in (at least `rated`).
  std::size_t early = 65536;
};

/// The encoding NkfConvert recognises for the whole of `text`.
TextEncoding RecogniseEncoding(std::string_view text,
                               const RecognitionWindows& windows = {});

/// True when `text` holds no invalid sequence read as `encoding`.
bool IsValidIn(TextEncoding encoding, std::string_view text);

/// Recognises the encoding of text that arrives in pieces, in constant
/// memory, with the same result RecogniseEncoding gives for the whole text.
class EncodingRecogniser {
 public:
  explicit EncodingRecogniser(const RecognitionWindows& windows = {});
  ~EncodingRecogniser();
  EncodingRecogniser(const EncodingRecogniser&) = delete;
  EncodingRecogniser& operator=(const EncodingRecogniser&) = delete;

  void Feed(std::string_view piece);
  TextEncoding Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace kanji {

/// What recognition makes of a whole text.
struct Recognised {
  TextEncoding encoding;
  std::size_t bom_size = 0;
  bool clean = false;  // the text is valid in `encoding`
};

/// A byte-order mark first; then the encoding the XML declaration names,
/// when the text is valid in it and does not yield to escapes (below); then
/// 7-bit text is ISO-2022-JP when it holds an escape, else ASCII; else the
/// rating.
Recognised Recognise(std::string_view in, const RecognitionWindows& windows);

/// True when 7-bit text with ISO-2022-JP escapes is read as ISO-2022-JP
/// even though its declaration names `declared`: every ASCII-compatible
/// encoding is valid for such text, so the declaration says nothing of it,
/// and read as declared its escapes would stand in the text as they are.
bool YieldsToEscapes(TextEncoding declared);

}  // namespace kanji
}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_RECOGNITION_H_

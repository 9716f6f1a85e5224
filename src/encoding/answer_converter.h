#ifndef TOSHOKAN_ENCODING_ANSWER_CONVERTER_H_
#define TOSHOKAN_ENCODING_ANSWER_CONVERTER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "encoding/recognition.h"
#include "encoding/text_encoding.h"

namespace toshokan {

/// Converts an answer as it arrives, without holding it: its encoding is
/// chosen from the byte-order mark or the XML declaration, else from the
/// first `early` bytes after the ASCII it starts with. Finish() says whether
/// that choice gave the conversion of the whole text (the bytes NkfConvert
/// makes of it). When it did not, the pieces handed to `out` must be thrown
/// away and the text converted again with ConvertReplayable; this happens
/// only where the text is invalid in the early choice after all.
class AnswerConverter {
 public:
  AnswerConverter(KanjiOutput to, PieceSink out,
                  const RecognitionWindows& windows = {});
  ~AnswerConverter();
  AnswerConverter(const AnswerConverter&) = delete;
  AnswerConverter& operator=(const AnswerConverter&) = delete;

  void Feed(std::string_view piece);
  /// True when the output is the whole text's conversion.
  bool Finish();
  /// Where in the input the first U+0000 character starts, as soon as that
  /// is certain whatever the final reading (empty until then).
  std::optional<std::uint64_t> first_nul_offset() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_ANSWER_CONVERTER_H_

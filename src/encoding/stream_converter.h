#ifndef TOSHOKAN_ENCODING_STREAM_CONVERTER_H_
#define TOSHOKAN_ENCODING_STREAM_CONVERTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "encoding/recognition.h"
#include "encoding/text_encoding.h"

namespace toshokan {

/// Converts text that arrives in pieces, read in an encoding chosen up front
/// (a byte-order mark at its start is dropped). A character cut between two
/// pieces is joined; an invalid sequence becomes U+FFFD, as NkfConvert does.
/// Output goes to `out` in pieces of about 256 KiB.
class StreamConverter {
 public:
  StreamConverter(TextEncoding from, KanjiOutput to, PieceSink out);
  ~StreamConverter();
  StreamConverter(const StreamConverter&) = delete;
  StreamConverter& operator=(const StreamConverter&) = delete;

  void Feed(std::string_view piece);
  void Finish();
  /// How many invalid sequences the text has held so far.
  std::uint64_t invalid_count() const;
  /// Where in the input the first U+0000 character starts, once one has
  /// been read.
  std::optional<std::uint64_t> first_nul_offset() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Hands the whole of a text that can be read again (a stored file) to its
/// argument, piece by piece.
using TextReplay = std::function<void(const PieceSink& to)>;

struct ReplayedConversion {
  TextEncoding encoding;
  std::optional<std::uint64_t> first_nul_offset;
};

/// Converts a text the way NkfConvert converts it whole, in constant memory:
/// `replay` is called twice, to recognise and to convert.
ReplayedConversion ConvertReplayable(const TextReplay& replay, KanjiOutput to,
                                     const PieceSink& out,
                                     const RecognitionWindows& windows = {});

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_STREAM_CONVERTER_H_

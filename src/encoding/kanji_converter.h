#ifndef TOSHOKAN_ENCODING_KANJI_CONVERTER_H_
#define TOSHOKAN_ENCODING_KANJI_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

/// Every change of character encoding goes through this converter. The input
/// encoding is recognised, never named: ASCII, UTF-8 (with or without BOM),
/// Shift_JIS / CP932, EUC-JP, ISO-2022-JP, UTF-16 with BOM. Recognition
/// takes a byte-order mark first; then the encoding an XML declaration
/// names, when the text is valid in it; then a rating of the readings.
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
  using PieceSink = std::function<void(std::string_view piece)>;
  /// The same conversion, handed to `out` in pieces as it is made, so that a
  /// big text is never held twice.
  void NkfConvert(std::string_view in, const PieceSink& out) const;

 private:
  KanjiOutput output_ = KanjiOutput::kUtf8;
};

/// The encoding NkfConvert recognises for the whole of `text`.
TextEncoding RecogniseEncoding(std::string_view text,
                               const RecognitionWindows& windows = {});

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

/// Converts text that arrives in pieces, read in an encoding chosen up front
/// (a byte-order mark at its start is dropped). A character cut between two
/// pieces is joined; an invalid sequence becomes U+FFFD, as NkfConvert does.
/// Output goes to `out` in pieces of about 256 KiB.
class StreamConverter {
 public:
  StreamConverter(TextEncoding from, KanjiOutput to, KanjiConverter::PieceSink out);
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

/// Converts an answer as it arrives, without holding it: its encoding is
/// chosen from the byte-order mark or the XML declaration, else from the
/// first `early` bytes after the ASCII it starts with. Finish() says whether
/// that choice gave the conversion of the whole text (the bytes NkfConvert
/// makes of it). When it did not, the pieces handed to `out` must be thrown
/// away and the text converted again with ConvertReplayable; this happens
/// only where the text is invalid in the early choice after all.
class AnswerConverter {
 public:
  AnswerConverter(KanjiOutput to, KanjiConverter::PieceSink out,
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

/// Hands the whole of a text that can be read again (a stored file) to its
/// argument, piece by piece.
using TextReplay = std::function<void(const KanjiConverter::PieceSink& to)>;

struct ReplayedConversion {
  TextEncoding encoding;
  std::optional<std::uint64_t> first_nul_offset;
};

/// Converts a text the way NkfConvert converts it whole, in constant memory:
/// `replay` is called twice, to recognise and to convert.
ReplayedConversion ConvertReplayable(const TextReplay& replay, KanjiOutput to,
                                     const KanjiConverter::PieceSink& out,
                                     const RecognitionWindows& windows = {});

/// True when `text` holds no invalid sequence read as `encoding`.
bool IsValidIn(TextEncoding encoding, std::string_view text);

/// `text` read as `from`, in UTF-8.
std::string ConvertToUtf8(TextEncoding from, std::string_view text);

/// Shift_JIS (CP932) to UTF-8 without recognition, for the console.
std::string Cp932ToUtf8(std::string_view sjis);

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_KANJI_CONVERTER_H_

#ifndef TOSHOKAN_ENCODING_KANJI_CONVERTER_H_
#define TOSHOKAN_ENCODING_KANJI_CONVERTER_H_

#include <cstdint>
#include <functional>
#include <memory>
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

/// Every change of character encoding goes through this converter. The input
/// encoding is recognised, never named: ASCII, UTF-8 (with or without BOM),
/// Shift_JIS / CP932, EUC-JP, ISO-2022-JP, UTF-16 with BOM. Output is sized by
/// the converter. Nothing is dropped: an invalid input sequence becomes
/// U+FFFD, a character without a CP932 form becomes "&#xHHHH;".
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
  /// big answer is never held twice.
  void NkfConvert(std::string_view in, const PieceSink& out) const;

 private:
  KanjiOutput output_ = KanjiOutput::kUtf8;
};

/// Recognises the encoding of text that arrives in pieces, with the same
/// result NkfConvert's recognition gives for the whole text.
class EncodingRecogniser {
 public:
  EncodingRecogniser();
  ~EncodingRecogniser();
  void Feed(std::string_view piece);
  TextEncoding Finish();

 private:
  std::string text_;
};

/// Converts text that arrives in pieces, read in an encoding chosen up front
/// (a byte-order mark at its start is dropped). A character cut between two
/// pieces is joined; an invalid sequence becomes U+FFFD, as NkfConvert does.
class StreamConverter {
 public:
  StreamConverter(TextEncoding from, KanjiOutput to, KanjiConverter::PieceSink out);
  ~StreamConverter();
  void Feed(std::string_view piece);
  void Finish();
  /// How many invalid sequences the text has held so far.
  std::uint64_t invalid_count() const { return invalid_count_; }

 private:
  TextEncoding from_;
  KanjiOutput to_;
  KanjiConverter::PieceSink out_;
  std::string pending_;
  std::uint64_t invalid_count_ = 0;
};

/// True when `text` holds no invalid sequence read as `encoding`.
bool IsValidIn(TextEncoding encoding, std::string_view text);

/// `text` read as `from`, in UTF-8.
std::string ConvertToUtf8(TextEncoding from, std::string_view text);

/// Shift_JIS (CP932) to UTF-8 without recognition, for the console.
std::string Cp932ToUtf8(std::string_view sjis);

}  // namespace toshokan

#endif  // TOSHOKAN_ENCODING_KANJI_CONVERTER_H_

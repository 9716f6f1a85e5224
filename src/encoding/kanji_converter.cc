/*
 * Turns text of a recognised or given encoding into UTF-8 or Shift_JIS. A decoder pushes
 * characters into a sink, which gathers them in a buffer and hands pieces to a callback; the
 * string forms append those pieces to their result. Finish must come last, since the sink may
 * still hold a partly filled buffer.
 */
#include "encoding/kanji_converter.h"

#include "encoding/declaration.h"
#include "encoding/decoders.h"
#include "encoding/output_sinks.h"

namespace toshokan {

using kanji::BomSizeFor;
using kanji::DecodeAll;
using kanji::IsBomOf;
using kanji::OutputSink;
using kanji::PieceCapacity;
using kanji::Utf8Sink;
using Encoding = TextEncoding;

bool KanjiConverter::SetNkfOption(std::string_view options) {
  if (options == "-w80") {
    output_ = KanjiOutput::kUtf8;
  } else if (options == "-s -d") {
    // This output also turns CR LF into LF, while the UTF-8 one keeps line ends.
    output_ = KanjiOutput::kShiftJisLf;
  } else {
    return false;
  }
  return true;
}

void KanjiConverter::NkfConvert(std::string_view in, const PieceSink& out) const {
  const kanji::Recognised recognised = kanji::Recognise(in, RecognitionWindows{});
  const std::string_view text = in.substr(recognised.bom_size);
  // The input bytes go out unchanged as one piece, a view into `in`. Shift_JIS output can't take
  // this way even for ASCII, because its CR LF pairs must be collapsed.
  if (output_ == KanjiOutput::kUtf8 && recognised.clean &&
      (recognised.encoding == Encoding::kUtf8 ||
       recognised.encoding == Encoding::kAscii)) {
    if (!text.empty()) out(text);
    return;
  }
  OutputSink sink(output_, PieceCapacity(text.size()), out);
  sink.Visit([&](auto& s) { DecodeAll(recognised.encoding, text, s); });
  sink.Finish();
}

std::string KanjiConverter::NkfConvert(std::string_view in) const {
  std::string result;
  // Room for the usual outcome, so the pieces are copied once.
  result.reserve(output_ == KanjiOutput::kUtf8 ? in.size() + in.size() / 2
                                               : in.size());
  NkfConvert(in, [&](std::string_view piece) { result.append(piece); });
  return result;
}

std::string Cp932ToUtf8(std::string_view sjis) {
  std::string result;
  // A two-byte kanji takes three bytes in UTF-8, hence half as much again. Half-width katakana
  // grow from one byte to three, and then the string reallocates.
  result.reserve(sjis.size() + sjis.size() / 2);
  // The sink keeps a reference to this object, so it must be a named local declared before the
  // sink.
  const PieceSink append = [&](std::string_view piece) { result.append(piece); };
  Utf8Sink sink(PieceCapacity(sjis.size()), append);
  DecodeAll(Encoding::kCp932, sjis, sink);
  sink.Finish();
  return result;
}

std::string ConvertToUtf8(TextEncoding from, std::string_view text) {
  // Only the mark of `from` itself is removed. For text shorter than the mark, substr returns what
  // there is.
  if (IsBomOf(from, text.substr(0, BomSizeFor(from)))) {
    text.remove_prefix(BomSizeFor(from));
  }
  std::string result;
  result.reserve(text.size() + text.size() / 2);
  const PieceSink append = [&](std::string_view piece) { result.append(piece); };
  Utf8Sink sink(PieceCapacity(text.size()), append);
  DecodeAll(from, text, sink);
  sink.Finish();
  return result;
}

}  // namespace toshokan

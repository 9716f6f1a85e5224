#include "encoding/plain_conversion.h"

#include "encoding/declaration.h"
#include "encoding/decoders.h"
#include "encoding/output_sinks.h"

namespace toshokan {

std::string PlainShiftJisConversion(TextEncoding from, std::string_view text) {
  // As the converter of a named encoding has it, a byte-order mark at the
  // start is no character.
  if (const std::size_t bom = kanji::BomSizeFor(from);
      bom > 0 && text.size() >= bom && kanji::IsBomOf(from, text.substr(0, bom))) {
    text.remove_prefix(bom);
  }
  std::string result;
  const PieceSink append = [&](std::string_view piece) { result.append(piece); };
  kanji::PlainCp932Sink sink(kanji::PieceCapacity(text.size()), append);
  kanji::DecodeAll(from, text, sink);
  sink.Finish();
  return result;
}

}  // namespace toshokan

#include "encoding/plain_conversion.h"

#include "encoding/decoders.h"
#include "encoding/output_sinks.h"

namespace toshokan {

std::string PlainShiftJisConversion(TextEncoding from, std::string_view text) {
  std::string result;
  const PieceSink append = [&](std::string_view piece) { result.append(piece); };
  kanji::PlainCp932Sink sink(kanji::PieceCapacity(text.size()), append);
  kanji::DecodeAll(from, text, sink);
  sink.Finish();
  return result;
}

}  // namespace toshokan

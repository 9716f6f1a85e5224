/*
 * Converts text of a known encoding piece by piece, dropping a byte-order mark at its start. Bytes
 * pass through the decoder into the output sink, which is built on the caller's function; Finish
 * must follow the last Feed to bring out what is still held. When the encoding is unknown, a first
 * pass over the text finds it and a second converts.
 */
#include "encoding/stream_converter.h"

#include <algorithm>
#include <string>
#include <utility>

#include "encoding/declaration.h"
#include "encoding/decoders.h"
#include "encoding/output_sinks.h"

namespace toshokan {

using kanji::BomSizeFor;
using kanji::IsBomOf;
using kanji::kPieceSize;
using kanji::NulTracker;
using kanji::OutputSink;
using kanji::StreamDecoder;

struct StreamConverter::State {
  State(TextEncoding from, KanjiOutput to, PieceSink out)
      : out(std::move(out)), sink(to, kPieceSize, this->out), decoder(from) {}

  void Convert(std::string_view data) {
    sink.Visit([&](auto& s) { decoder.Feed(data, s); });
  }

  // The sink is built from this member, as the constructor's parameter has been moved from by
  // then, so it must stay declared before `sink`.
  PieceSink out;
  OutputSink sink;
  StreamDecoder decoder;
  NulTracker nuls;
  std::string lead;  // the first bytes, until a byte-order mark is ruled out
  bool lead_done = false;
};

StreamConverter::StreamConverter(TextEncoding from, KanjiOutput to,
                                 PieceSink out)
    : state_(std::make_unique<State>(from, to, std::move(out))) {}
StreamConverter::~StreamConverter() = default;

void StreamConverter::Feed(std::string_view piece) {
  State& s = *state_;
  // Tracked before a mark is taken off, so the tracker sees the input from its very first byte.
  s.nuls.Feed(piece);
  if (!s.lead_done) {
    const std::size_t bom_size = BomSizeFor(s.decoder.encoding());
    const std::size_t taken = std::min(piece.size(), bom_size - s.lead.size());
    // A UTF-8 mark arriving as EF BB and then BF 41 is gathered here and dropped, and 41 goes on.
    // A lead that is no mark is text, converted before the rest to keep the order.
    s.lead.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    if (s.lead.size() < bom_size) return;
    s.lead_done = true;
    if (!IsBomOf(s.decoder.encoding(), s.lead)) s.Convert(s.lead);
    s.lead.clear();
  }
  s.Convert(piece);
}

void StreamConverter::Finish() {
  State& s = *state_;
  if (!s.lead_done) {
    s.lead_done = true;
    s.Convert(s.lead);  // shorter than a byte-order mark
    s.lead.clear();
  }
  s.sink.Visit([&](auto& sink) { s.decoder.Finish(sink); });
  s.sink.Finish();
}

std::uint64_t StreamConverter::invalid_count() const {
  return state_->sink.invalid_count();
}

std::optional<std::uint64_t> StreamConverter::first_nul_offset() const {
  return state_->nuls.For(state_->decoder.encoding());
}

ReplayedConversion ConvertReplayable(const TextReplay& replay, KanjiOutput to,
                                     const PieceSink& out,
                                     const RecognitionWindows& windows) {
  // Both passes must replay the same bytes, or the encoding found would not be that of the text
  // converted.
  EncodingRecogniser recogniser(windows);
  replay([&](std::string_view piece) { recogniser.Feed(piece); });
  const TextEncoding encoding = recogniser.Finish();
  StreamConverter converter(encoding, to, out);
  replay([&](std::string_view piece) { converter.Feed(piece); });
  converter.Finish();
  return {encoding, converter.first_nul_offset()};
}

}  // namespace toshokan

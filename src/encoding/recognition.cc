/*
 * Decides a text's encoding by two routes that must agree: one takes the whole text, the other
 * takes it in pieces. The whole-text route can scan again for each question and stops at the first
 * rule that holds. The piecewise route runs the decoders it may need side by side, keeps their
 * error counts, and applies the same rules in the same order at the end. A change to a rule
 * therefore belongs in both.
 */
#include "encoding/recognition.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "encoding/declaration.h"
#include "encoding/decoders.h"
#include "encoding/reading_rating.h"

namespace toshokan {
namespace kanji {

// In UTF-16 the bytes of an escape pair up into other characters, so for 7-bit text that is valid
// in it the declaration still means something.
bool YieldsToEscapes(Encoding declared) { return !IsUtf16(declared); }

Recognised Recognise(std::string_view in, const RecognitionWindows& windows) {
  const Prologue prologue = ReadPrologue(in.substr(0, windows.prologue));
  if (prologue.bom) return {*prologue.bom, prologue.bom_size};
  // Every reading agrees on the ASCII before the first high byte.
  const std::size_t first_high = AsciiPrefix(in);
  const bool seven_bit = first_high == in.size();
  if (prologue.declared &&
      !(seven_bit && YieldsToEscapes(*prologue.declared) && HasJisEscape(in)) &&
      IsValidIn(*prologue.declared, in)) {
    return {*prologue.declared, 0, true};
  }
  if (seven_bit) {
    return {HasJisEscape(in) ? Encoding::kIso2022Jp : Encoding::kAscii, 0, true};
  }
  const Rated rated = RateReadings(in.substr(first_high), windows.rated);
  return {rated.encoding, 0, rated.clean};
}

}  // namespace kanji

using kanji::AsciiPrefix;
using kanji::BestReading;
using kanji::DecodeAll;
using kanji::ErrorCountSink;
using kanji::IsUtf16;
using kanji::kRatedReadings;
using kanji::kReadingCount;
using kanji::Prologue;
using kanji::ReadingIndex;
using kanji::ReadPrologue;
using kanji::StreamDecoder;
using Encoding = TextEncoding;

TextEncoding RecogniseEncoding(std::string_view text,
                               const RecognitionWindows& windows) {
  return kanji::Recognise(text, windows).encoding;
}

bool IsValidIn(TextEncoding encoding, std::string_view text) {
  // With a limit of 0 the sink is done at the first invalid sequence, so decoding can stop there.
  ErrorCountSink sink(0);
  DecodeAll(encoding, text, sink);
  return sink.errors() == 0;
}

// EncodingRecogniser: the same decisions as Recognise, reached in one pass
// over pieces, holding only the prologue and the rated window.

struct EncodingRecogniser::State {
  explicit State(const RecognitionWindows& w) : windows(w) {}

  void TakePrologue(std::string_view start) {
    prologue = ReadPrologue(start.substr(0, windows.prologue));
    prologue_known = true;
    // A declaration of a rated reading is judged by that reading's count:
    // the ASCII before the first high byte is valid in each of them.
    if (prologue.declared && IsUtf16(*prologue.declared)) {
      declared.emplace(*prologue.declared);
    }
  }

  void Take(std::string_view data) {
    if (prologue.bom) return;  // decided
    // A UTF-16 unit may straddle the first high byte, so this decoder gets the data before it is
    // split.
    if (declared) declared->Feed(data, declared_errors);
    if (seven_bit) {
      const std::size_t ascii = AsciiPrefix(data);
      // For "ab" followed by 90 E7, the ISO-2022-JP decoder gets "ab" and the readings start at
      // 90; later pieces go to the readings whole.
      iso.Feed(data.substr(0, ascii), iso_errors);
      if (ascii == data.size()) return;
      seven_bit = false;
      data.remove_prefix(ascii);
    }
    if (rated.size() < windows.rated) {
      rated.append(data.substr(0, windows.rated - rated.size()));
    }
    // These counts have no limit, unlike those in RateReadings. The choice is still the same, as a
    // limited count stops only once it is above the fewest and so cannot tie with it.
    for (int i = 0; i < kReadingCount; ++i) readings[i].Feed(data, errors[i]);
  }

  Encoding Decide() {
    if (prologue.bom) return *prologue.bom;
    if (declared) declared->Finish(declared_errors);
    if (seven_bit) iso.Finish(iso_errors);
    std::uint64_t counts[kReadingCount];
    for (int i = 0; i < kReadingCount; ++i) {
      readings[i].Finish(errors[i]);
      counts[i] = errors[i].errors();
    }
    if (const std::optional<Encoding> d = prologue.declared) {
      const int reading = ReadingIndex(*d);
      // ISO-2022-JP is ruled out by any high byte. A rated reading holds for all 7-bit text and
      // otherwise needs a count of zero, so one invalid sequence sends the text on to the rating.
      const bool valid = IsUtf16(*d) ? declared_errors.errors() == 0
                         : *d == Encoding::kIso2022Jp
                             ? seven_bit && iso_errors.errors() == 0
                             : seven_bit || counts[reading] == 0;
      const bool yields =
          seven_bit && kanji::YieldsToEscapes(*d) && iso.state().escape_seen;
      if (valid && !yields) return *d;
    }
    if (seven_bit) {
      return iso.state().escape_seen ? Encoding::kIso2022Jp : Encoding::kAscii;
    }
    return kRatedReadings[BestReading(counts, rated)];
  }

  RecognitionWindows windows;
  std::string head;  // the prologue, until it is complete
  bool prologue_known = false;
  Prologue prologue;
  std::optional<StreamDecoder> declared;
  ErrorCountSink declared_errors;
  bool seven_bit = true;  // no byte above 0x7F so far
  StreamDecoder iso{Encoding::kIso2022Jp};
  ErrorCountSink iso_errors;
  std::string rated;  // the first bytes from the first byte above 0x7F
  StreamDecoder readings[kReadingCount] = {StreamDecoder(kRatedReadings[0]),
                                           StreamDecoder(kRatedReadings[1]),
                                           StreamDecoder(kRatedReadings[2])};
  ErrorCountSink errors[kReadingCount];
};

EncodingRecogniser::EncodingRecogniser(const RecognitionWindows& windows)
    : state_(std::make_unique<State>(windows)) {}
EncodingRecogniser::~EncodingRecogniser() = default;

// With the default window of 2048 and 2000 bytes held, a piece of 100 gives 48 to the head, and
// the other 52 go straight to Take. The prologue is read first because Take depends on its mark
// and declaration.
void EncodingRecogniser::Feed(std::string_view piece) {
  State& s = *state_;
  if (!s.prologue_known) {
    const std::size_t taken =
        std::min(piece.size(), s.windows.prologue - s.head.size());
    s.head.append(piece.substr(0, taken));
    if (s.head.size() < s.windows.prologue) return;
    s.TakePrologue(s.head);
    s.Take(s.head);
    s.head = std::string();
    piece.remove_prefix(taken);
  }
  s.Take(piece);
}

TextEncoding EncodingRecogniser::Finish() {
  State& s = *state_;
  if (!s.prologue_known) {
    // A text shorter than the window gets here with all its bytes still in the head.
    s.TakePrologue(s.head);
    s.Take(s.head);
    s.head = std::string();
  }
  return s.Decide();
}

}  // namespace toshokan

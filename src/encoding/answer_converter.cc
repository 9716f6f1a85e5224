#include "encoding/answer_converter.h"

#include <algorithm>
#include <string>
#include <utility>

#include "encoding/declaration.h"
#include "encoding/decoders.h"
#include "encoding/output_sinks.h"
#include "encoding/reading_rating.h"

namespace toshokan {

using kanji::AsciiPrefix;
using kanji::Decode;
using kanji::DecodeState;
using kanji::ErrorCountSink;
using kanji::IsUtf16;
using kanji::kPieceSize;
using kanji::kRatedReadings;
using kanji::kReadingCount;
using kanji::LikeliestReading;
using kanji::NulTracker;
using kanji::OutputSink;
using kanji::Prologue;
using kanji::RateReadings;
using kanji::ReadingIndex;
using kanji::ReadPrologue;
using kanji::StreamDecoder;
using kanji::YieldsToEscapes;
using Encoding = TextEncoding;

// Its choice equals Recognise's for the whole text whenever the text turns
// out valid in it:
// - a byte-order mark decides at once, as it does for the whole text;
// - a declared encoding holds exactly when the whole text is valid in it,
//   except that an ASCII-compatible one gives way to ISO-2022-JP in 7-bit
//   text with an escape: such a text is read as ISO-2022-JP until its first
//   high byte, from which on the declaration holds if no escape came;
// - text that stays 7-bit is ISO-2022-JP if it holds an escape, else ASCII,
//   and the ISO-2022-JP reading is ASCII up to the first escape;
// - past the first high byte, the early choice is the likeliest of the
//   readings valid in the first `early` bytes, rated on the same `rated`
//   bytes as the whole text is. The readings valid in the whole text are
//   among those, so when the choice is valid in the whole text it is also
//   the likeliest of these.
// Where the text proves invalid in the choice, nothing can be said, and the
// caller converts again.

struct AnswerConverter::State {
  State(KanjiOutput to, PieceSink out, const RecognitionWindows& w)
      : windows(w), out(std::move(out)), sink(to, kPieceSize, this->out) {
    windows.early = std::max(windows.early, windows.rated);
  }

  enum class Phase {
    kPrologue,  // the first bytes are held until the prologue is read
    kFixed,     // read in a marked or declared encoding
    kSevenBit,  // no byte above 0x7F yet: read as ISO-2022-JP (and when
                // declared, the declared encoding comes after)
    kEarly,     // the first high byte has come: held until a reading is chosen
    kChosen,    // read in the reading chosen
    kGaveUp,    // the choice proved wrong: the rest is only counted for NULs
  };

  void StartAfterPrologue() {
    const Prologue prologue = ReadPrologue(head.substr(0, windows.prologue));
    std::string_view text = head;
    if (prologue.bom) {
      Choose(*prologue.bom, /*verify=*/false);
      phase = Phase::kFixed;
      text.remove_prefix(prologue.bom_size);
      nul_encoding = *prologue.bom;
    } else if (prologue.declared && *prologue.declared != Encoding::kIso2022Jp &&
               YieldsToEscapes(*prologue.declared)) {
      Choose(Encoding::kIso2022Jp, /*verify=*/false);
      phase = Phase::kSevenBit;
      declared_after_seven_bit = prologue.declared;
      nul_encoding = *prologue.declared;
    } else if (prologue.declared) {
      Choose(*prologue.declared, /*verify=*/true);
      phase = Phase::kFixed;
      // A declared UTF-16 may yet give way to a reading with zero bytes.
      declared_utf16 = IsUtf16(*prologue.declared);
      nul_encoding = *prologue.declared;
    } else {
      Choose(Encoding::kIso2022Jp, /*verify=*/false);
      phase = Phase::kSevenBit;
    }
    Take(text);
    head = std::string();
  }

  void Choose(Encoding encoding, bool check) {
    decoder.emplace(encoding);
    verify = check;
    invalid_before = sink.invalid_count();
  }

  void Convert(std::string_view data) {
    sink.Visit([&](auto& s) { decoder->Feed(data, s); });
    if (verify && sink.invalid_count() > invalid_before) GiveUp();
  }

  void Take(std::string_view data) {
    switch (phase) {
      case Phase::kPrologue:
        break;
      case Phase::kFixed:
      case Phase::kChosen:
        Convert(data);
        break;
      case Phase::kSevenBit: {
        const std::size_t ascii = AsciiPrefix(data);
        Convert(data.substr(0, ascii));
        if (ascii == data.size()) break;
        // An escape cut by the end of the 7-bit text is complete now (no
        // escape holds a high byte).
        sink.Visit([&](auto& s) { decoder->Finish(s); });
        if (decoder->state().escape_seen) {
          // ISO-2022-JP text with bytes above 0x7F is read as declared,
          // or as one of the rated readings, which take the escapes as they
          // are.
          GiveUp();
          break;
        }
        // Up to here the reading was ASCII, which the declared encoding and
        // every rated reading share.
        decoder.reset();
        if (declared_after_seven_bit) {
          Choose(*declared_after_seven_bit, /*verify=*/true);
          phase = Phase::kFixed;
          Convert(data.substr(ascii));
          break;
        }
        phase = Phase::kEarly;
        early.assign(data.substr(ascii));
        ChooseEarly(false);
        break;
      }
      case Phase::kEarly:
        early.append(data);
        ChooseEarly(false);
        break;
      case Phase::kGaveUp:
        break;
    }
  }

  void ChooseEarly(bool whole) {
    if (!whole && early.size() < windows.early) return;
    int chosen;
    bool check;
    if (whole) {
      chosen = ReadingIndex(RateReadings(early, windows.rated).encoding);
      check = false;
    } else {
      bool valid[kReadingCount];
      int valid_count = 0;
      for (int i = 0; i < kReadingCount; ++i) {
        ErrorCountSink errors(0);
        DecodeState state;
        // The end of the window may cut a character; it is not counted.
        Decode(kRatedReadings[i], early, errors, /*last=*/false, state);
        valid[i] = errors.errors() == 0;
        valid_count += valid[i];
      }
      if (valid_count == 0) {
        GiveUp();
        return;
      }
      chosen = LikeliestReading(std::string_view(early).substr(0, windows.rated), valid);
      check = true;
    }
    Choose(kRatedReadings[chosen], check);
    phase = Phase::kChosen;
    const std::string held = std::move(early);
    early = std::string();
    Convert(held);
  }

  void GiveUp() {
    phase = Phase::kGaveUp;
    decoder.reset();
    early = std::string();
  }

  RecognitionWindows windows;
  PieceSink out;
  OutputSink sink;
  NulTracker nuls;
  Phase phase = Phase::kPrologue;
  std::string head;
  std::string early;
  std::optional<StreamDecoder> decoder;
  bool verify = false;
  std::uint64_t invalid_before = 0;
  Encoding nul_encoding = Encoding::kAscii;  // how U+0000 looks in the input
  bool declared_utf16 = false;
  // An ASCII-compatible declaration, which holds from the first high byte.
  std::optional<Encoding> declared_after_seven_bit;
  bool finished = false;
};

AnswerConverter::AnswerConverter(KanjiOutput to, PieceSink out,
                                 const RecognitionWindows& windows)
    : state_(std::make_unique<State>(to, std::move(out), windows)) {}
AnswerConverter::~AnswerConverter() = default;

void AnswerConverter::Feed(std::string_view piece) {
  State& s = *state_;
  s.nuls.Feed(piece);
  if (s.phase == State::Phase::kPrologue) {
    const std::size_t taken =
        std::min(piece.size(), s.windows.prologue - s.head.size());
    s.head.append(piece.substr(0, taken));
    if (s.head.size() < s.windows.prologue) return;
    piece.remove_prefix(taken);
    s.StartAfterPrologue();
  }
  s.Take(piece);
}

bool AnswerConverter::Finish() {
  State& s = *state_;
  if (s.phase == State::Phase::kPrologue) s.StartAfterPrologue();
  if (s.phase == State::Phase::kEarly) s.ChooseEarly(/*whole=*/true);
  if (s.decoder) {
    s.sink.Visit([&](auto& sink) { s.decoder->Finish(sink); });
    if (s.verify && s.sink.invalid_count() > s.invalid_before) s.GiveUp();
  }
  s.finished = true;
  if (s.phase == State::Phase::kGaveUp) return false;
  s.sink.Finish();
  return true;
}

std::optional<std::uint64_t> AnswerConverter::first_nul_offset() const {
  const State& s = *state_;
  if (s.phase == State::Phase::kPrologue) return std::nullopt;
  if (s.declared_utf16) {
    // Given up, the text is read in one of the rated readings after all.
    if (s.phase == State::Phase::kGaveUp) return s.nuls.For(Encoding::kAscii);
    if (!s.finished) return std::nullopt;
  }
  return s.nuls.For(s.nul_encoding);
}

}  // namespace toshokan

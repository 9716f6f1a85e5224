#include "encoding/reading_rating.h"

#include <algorithm>
#include <utility>

#include "encoding/code_tables.h"
#include "encoding/decoders.h"

namespace toshokan::kanji {
namespace {

/// Rates how unlikely one reading of some Japanese text is: the sum, over
/// its characters, of roughly -log2 of each character's frequency in
/// Japanese text. A wrong reading turns up half-width katakana, Latin and
/// Cyrillic letters, the private use area and ideographs outside JIS, and it
/// turns up more characters; a right one kana, common kanji and full-width
/// forms. Having a CP932 form marks a character as Japanese; the CP932 code
/// tells the common first kanji level from the rarer ones.
class UnlikelinessSink {
 public:
  static constexpr bool kCanStop = false;

  UnlikelinessSink() : encode_(Cp932().encode.data()) {}

  void Ascii(const unsigned char*, std::size_t count, const unsigned char*) {
    bits_ += 6 * count;
  }
  void Put(char32_t c) { bits_ += Bits(c); }
  void Invalid() { bits_ += 40; }

  std::uint64_t bits() const { return bits_; }

 private:
  unsigned Bits(char32_t c) const {
    if (c < 0x80) return 6;
    const unsigned code = c < 0x10000 ? encode_[c] : 0;
    if (c >= 0xFF61 && c <= 0xFF9F) return 16;  // half-width katakana
    if (c >= 0xE000 && c <= 0xF8FF) return 35;  // private use
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0xF900 && c <= 0xFAFF)) {
      if (code == 0) return 34;
      if (code >= 0x889F && code <= 0x9872) return 13;  // first level
      if (code <= 0xEAA4) return 18;                    // second level
      return 22;                                        // IBM extensions
    }
    if (code == 0) return 30;
    if (c >= 0x3040 && c <= 0x30FF) return 9;  // kana
    if ((c >= 0x3000 && c <= 0x303F) || c >= 0xFF01) return 12;  // full width
    if (c < 0x800) return 18;  // Latin, Greek, Cyrillic
    return 16;                 // symbols, enclosed and squared forms
  }

  const std::uint16_t* encode_;
  std::uint64_t bits_ = 0;
};

}  // namespace

int ReadingIndex(Encoding encoding) {
  for (int i = 0; i < kReadingCount; ++i) {
    if (kRatedReadings[i] == encoding) return i;
  }
  return -1;
}

int LikeliestReading(std::string_view rated, const bool candidates[kReadingCount]) {
  int best = -1;
  std::uint64_t best_bits = 0;
  for (int i = 0; i < kReadingCount; ++i) {
    if (!candidates[i]) continue;
    UnlikelinessSink sink;
    DecodeAll(kRatedReadings[i], rated, sink);
    if (best < 0 || sink.bits() < best_bits) {
      best = i;
      best_bits = sink.bits();
    }
  }
  return best;
}

int BestReading(const std::uint64_t errors[kReadingCount], std::string_view rated) {
  const std::uint64_t fewest = *std::min_element(errors, errors + kReadingCount);
  bool tied[kReadingCount];
  int tie_count = 0;
  for (int i = 0; i < kReadingCount; ++i) {
    tied[i] = errors[i] == fewest;
    tie_count += tied[i];
  }
  if (tie_count == 1) {
    for (int i = 0; i < kReadingCount; ++i) {
      if (tied[i]) return i;
    }
  }
  return LikeliestReading(rated, tied);
}

Rated RateReadings(std::string_view rest, std::size_t rated_bytes) {
  // Fewest invalid sequences first. There is no shortcut for valid UTF-8: a
  // short CP932 word is valid UTF-8 often enough (a second-level kanji's lead
  // byte 0xE0-0xEA starts a three-byte sequence). For real UTF-8 text the
  // other readings meet an invalid sequence within the first characters and,
  // limited to UTF-8's count, stop there.
  // Counting the likely winner first, as its prefix suggests, lets the
  // others stop early, so that large text is read about once.
  constexpr std::size_t kPrefixBytes = 65536;
  std::uint64_t prefix_errors[kReadingCount];
  for (int i = 0; i < kReadingCount; ++i) {
    ErrorCountSink sink;
    DecodeAll(kRatedReadings[i], rest.substr(0, kPrefixBytes), sink);
    prefix_errors[i] = sink.errors();
  }
  // Fewest prefix errors first, ties kept in order; an insertion sort, as a
  // library sort would allocate for three elements on every call.
  int order[kReadingCount] = {0, 1, 2};
  for (int i = 1; i < kReadingCount; ++i) {
    for (int j = i; j > 0 && prefix_errors[order[j]] < prefix_errors[order[j - 1]]; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  std::uint64_t errors[kReadingCount];
  std::uint64_t fewest = UINT64_MAX;
  for (const int i : order) {
    if (rest.size() <= kPrefixBytes) {
      errors[i] = prefix_errors[i];
    } else {
      ErrorCountSink sink(fewest);
      DecodeAll(kRatedReadings[i], rest, sink);
      errors[i] = sink.errors();
    }
    fewest = std::min(fewest, errors[i]);
  }
  const int best = BestReading(errors, rest.substr(0, rated_bytes));
  return {kRatedReadings[best], errors[best] == 0};
}

}  // namespace toshokan::kanji

#ifndef TOSHOKAN_ENCODING_READING_RATING_H_
#define TOSHOKAN_ENCODING_READING_RATING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/text_encoding.h"

namespace toshokan::kanji {

// Text with bytes above 0x7F and no byte-order mark or declaration that
// holds is read in each of the rated readings: the one with the fewest
// invalid sequences wins, and among equals the likeliest for Japanese text.

using Encoding = TextEncoding;

// A sink of the decoders, so in an unnamed namespace like them.
namespace {

/// Counts the invalid sequences of one reading of the text, giving up once
/// they exceed `limit`: a reading worse than the best so far is out anyway.
class ErrorCountSink {
 public:
  static constexpr bool kCanStop = true;

  explicit ErrorCountSink(std::uint64_t limit = UINT64_MAX) : limit_(limit) {}

  void Ascii(const unsigned char*, std::size_t, const unsigned char*) {}
  void Put(char32_t) {}
  void Invalid() { ++errors_; }
  bool Done() const { return errors_ > limit_; }

  std::uint64_t errors() const { return errors_; }

 private:
  std::uint64_t limit_;
  std::uint64_t errors_ = 0;
};

}  // namespace

/// The readings a text with bytes above 0x7F is rated among, in the order
/// that settles ties.
inline constexpr Encoding kRatedReadings[] = {Encoding::kUtf8, Encoding::kCp932,
                                              Encoding::kEucJp};
constexpr int kReadingCount = 3;

/// Where `encoding` stands in kRatedReadings; -1 when it is not rated.
int ReadingIndex(Encoding encoding);

/// Of the readings marked in `candidates`, the likeliest for `rated`; ties
/// go in the order above.
int LikeliestReading(std::string_view rated, const bool candidates[kReadingCount]);

/// The reading with the fewest invalid sequences; among equals, the
/// likeliest for the text's first `rated` bytes.
int BestReading(const std::uint64_t errors[kReadingCount], std::string_view rated);

struct Rated {
  Encoding encoding;
  bool clean;  // the text is valid in it
};

/// Rates the readings of `rest`, text that starts with a byte above 0x7F
/// (every reading agrees on the ASCII before it).
Rated RateReadings(std::string_view rest, std::size_t rated_bytes);

}  // namespace toshokan::kanji

#endif  // TOSHOKAN_ENCODING_READING_RATING_H_

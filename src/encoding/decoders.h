#ifndef TOSHOKAN_ENCODING_DECODERS_H_
#define TOSHOKAN_ENCODING_DECODERS_H_

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "encoding/code_tables.h"
#include "encoding/text_encoding.h"

namespace toshokan::kanji {

using Encoding = TextEncoding;

// In an unnamed namespace: each file that converts has its own copy of the
// decoders it uses, inlined with the sink it gives them (output_sinks.h).
namespace {

// One decoder per encoding read here.
//
// Decoders report to a sink: Ascii(bytes, count, end) for a run of bytes below
// 0x80, Put(code_point) for any other character, Invalid() for a byte
// sequence that is no character. A sink with kCanStop is asked Done() before
// each character. The sinks are templates' arguments, so that each pairing
// of a decoder and a sink is compiled as one loop.
//
// Each decoder reads as much of `in` as it can and returns how many bytes
// it read. Unless `last` (nothing follows `in`), it stops before a character
// that may go on past the end of `in`, so that the caller can join it with
// what comes next; with `last` such a character is invalid. Stopping early
// is always at a character boundary, so text read in pieces gives the same
// characters as the whole.

/// Length of the run of bytes below 0x80 at `p`, eight bytes at a time.
[[gnu::always_inline]] inline std::size_t AsciiRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 8) {
    std::uint64_t word;
    std::memcpy(&word, q, 8);
    const std::uint64_t high = word & 0x8080808080808080ULL;
    if (high != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(q - p) + std::countr_zero(high) / 8;
      }
      break;
    }
    q += 8;
  }
  while (q < end && *q < 0x80) ++q;
  return static_cast<std::size_t>(q - p);
}

/// A sink that copies runs of bytes below 0x80 itself (CopyAscii) and writes
/// runs of common three-byte UTF-8 forms and of code page 932 double bytes
/// (TakeThreeByteRun, TakeDoubleByteRun) gets the decoders' fast paths; any other, the plain loops, which the fast ones must
/// match byte for byte.
template <class Sink>
concept TakesFastPaths = requires(Sink& sink, const unsigned char* p) {
  { sink.CopyAscii(p, p) } -> std::same_as<std::size_t>;
  { sink.TakeThreeByteRun(p, p) } -> std::same_as<std::size_t>;
  { sink.TakeDoubleByteRun(p, p) } -> std::same_as<std::size_t>;
};

/// Hands the run of bytes below 0x80 at `p` to the sink and returns its
/// length: a sink that copies runs itself finds the run's end in the same
/// pass, any other is told the run AsciiRun finds.
template <class Sink>
[[gnu::always_inline]] inline std::size_t TakeAscii(Sink& sink, const unsigned char* p,
                                                   const unsigned char* end) {
  if constexpr (TakesFastPaths<Sink>) {
    return sink.CopyAscii(p, end);
  } else {
    const std::size_t run = AsciiRun(p, end);
    sink.Ascii(p, run, end);
    return run;
  }
}

inline const unsigned char* Begin(std::string_view in) {
  return reinterpret_cast<const unsigned char*>(in.data());
}

inline std::size_t AsciiPrefix(std::string_view in) {
  return AsciiRun(Begin(in), Begin(in) + in.size());
}

inline bool IsContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

/// How many bytes a UTF-8 sequence starting with `b0` may take.
inline std::ptrdiff_t Utf8Length(unsigned b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
  if (b0 >= 0xE0 && b0 <= 0xEF) return 3;
  if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
  return 1;
}

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
/// A broken sequence is reported once for its longest valid beginning.
template <class Sink>
std::size_t DecodeUtf8(std::string_view in, Sink& sink, bool last) {
  const unsigned char* const begin = Begin(in);
  const unsigned char* p = begin;
  const unsigned char* const end = p + in.size();
  while (p < end) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) break;
    }
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      p += TakeAscii(sink, p, end);
      continue;
    }
    const std::ptrdiff_t left = end - p;
    // Most of a Japanese text: a three-byte form whose second byte may be
    // any continuation byte (all but E0 and ED), whole within `in`.
    if constexpr (TakesFastPaths<Sink>) {
      if (const std::size_t run = sink.TakeThreeByteRun(p, end); run > 0) {
        p += run;
        continue;
      }
    }
    if (!last && left < 4 && left < Utf8Length(b0)) break;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (left >= 2 && IsContinuation(p[1])) {
        sink.Put((b0 & 0x1F) << 6 | (p[1] & 0x3F));
        p += 2;
      } else {
        sink.Invalid();
        p += 1;
      }
      continue;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
      if (left < 2 || p[1] < low || p[1] > high) {
        sink.Invalid();
        p += 1;
      } else if (left < 3 || !IsContinuation(p[2])) {
        sink.Invalid();
        p += 2;
      } else {
        sink.Put((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        p += 3;
      }
      continue;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
      if (left < 2 || p[1] < low || p[1] > high) {
        sink.Invalid();
        p += 1;
      } else if (left < 3 || !IsContinuation(p[2])) {
        sink.Invalid();
        p += 2;
      } else if (left < 4 || !IsContinuation(p[3])) {
        sink.Invalid();
        p += 3;
      } else {
        sink.Put((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                 (p[3] & 0x3F));
        p += 4;
      }
      continue;
    }
    sink.Invalid();
    p += 1;
  }
  return static_cast<std::size_t>(p - begin);
}

/// What a byte of code page 932 is when a character starts with it. The
/// single bytes are fixed here rather than asked of the platform, so that
/// every platform agrees on them.
enum Cp932ByteClass : unsigned char { kAsciiByte, kHalfWidthKana, kLeadByte, kBadByte };

struct Cp932ByteClasses {
  Cp932ByteClass lead[256];
  bool trail[256];
};

constexpr Cp932ByteClasses MakeCp932ByteClasses() {
  Cp932ByteClasses classes{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) {
      classes.lead[b] = kAsciiByte;
    } else if (b >= 0xA1 && b <= 0xDF) {
      classes.lead[b] = kHalfWidthKana;
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      classes.lead[b] = kLeadByte;
    } else {
      classes.lead[b] = kBadByte;  // 0x80, 0xA0, 0xFD-0xFF
    }
    classes.trail[b] = b >= 0x40 && b <= 0xFC && b != 0x7F;
  }
  return classes;
}

constexpr Cp932ByteClasses kCp932Bytes = MakeCp932ByteClasses();

template <class Sink>
std::size_t DecodeCp932(std::string_view in, Sink& sink, bool last) {
  const char16_t* const decode = Cp932().decode.data();
  const unsigned char* const begin = Begin(in);
  const unsigned char* p = begin;
  const unsigned char* const end = p + in.size();
  while (p < end) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) break;
    }
    const unsigned b0 = p[0];
    switch (kCp932Bytes.lead[b0]) {
      case kAsciiByte:
        p += TakeAscii(sink, p, end);
        continue;
      case kHalfWidthKana:
        sink.Put(0xFF61 + (b0 - 0xA1));
        p += 1;
        continue;
      case kLeadByte:
        if constexpr (TakesFastPaths<Sink>) {
          if (const std::size_t run = sink.TakeDoubleByteRun(p, end); run > 0) {
            p += run;
            continue;
          }
        }
        if (end - p >= 2) {
          if (kCp932Bytes.trail[p[1]]) {
            const char16_t unit = decode[b0 << 8 | p[1]];
            if (unit != 0) {
              sink.Put(unit);
            } else {
              sink.Invalid();
            }
            p += 2;
            continue;
          }
        } else if (!last) {
          return static_cast<std::size_t>(p - begin);
        }
        break;
      case kBadByte:
        break;
    }
    sink.Invalid();
    p += 1;
  }
  return static_cast<std::size_t>(p - begin);
}

inline bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

template <class Sink>
std::size_t DecodeEucJp(std::string_view in, Sink& sink, bool last) {
  const char16_t* const decode = Cp932().decode.data();
  const unsigned char* const begin = Begin(in);
  const unsigned char* p = begin;
  const unsigned char* const end = p + in.size();
  while (p < end) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) break;
    }
    const unsigned b0 = p[0];
    const std::ptrdiff_t left = end - p;
    if (b0 < 0x80) {
      p += TakeAscii(sink, p, end);
      continue;
    }
    if (!last && left < 3 &&
        left < (b0 == 0x8F ? 3 : (IsEucByte(b0) || b0 == 0x8E) ? 2 : 1)) {
      break;
    }
    if (IsEucByte(b0) && left >= 2 && IsEucByte(p[1])) {
      const char16_t unit = decode[JisToShiftJis(b0 - 0x80, p[1] - 0x80)];
      if (unit != 0) {
        sink.Put(unit);
      } else {
        sink.Invalid();
      }
      p += 2;
    } else if (b0 == 0x8E && left >= 2 && p[1] >= 0xA1 && p[1] <= 0xDF) {
      sink.Put(0xFF61 + (p[1] - 0xA1));
      p += 2;
    } else if (b0 == 0x8F && left >= 3 && IsEucByte(p[1]) && IsEucByte(p[2])) {
      const char32_t code_point = DecodeJisX0212(p[1], p[2]);
      if (code_point != 0) {
        sink.Put(code_point);
      } else {
        sink.Invalid();
      }
      p += 3;
    } else {
      sink.Invalid();
      p += 1;
    }
  }
  return static_cast<std::size_t>(p - begin);
}

/// The escape sequences of ISO-2022-JP (and of JIS X 0212 as ISO-2022-JP-1
/// writes it), with the character set each one selects.
enum class JisSet { kAscii, kJisX0208, kHalfWidthKana, kJisX0212 };

struct JisEscape {
  std::string_view bytes;
  JisSet set;
};

constexpr JisEscape kJisEscapes[] = {
    {"\x1B(B", JisSet::kAscii},         {"\x1B(J", JisSet::kAscii},
    {"\x1B$@", JisSet::kJisX0208},      {"\x1B$B", JisSet::kJisX0208},
    {"\x1B$(B", JisSet::kJisX0208},     {"\x1B(I", JisSet::kHalfWidthKana},
    {"\x1B$(D", JisSet::kJisX0212},
};
constexpr std::ptrdiff_t kLongestJisEscape = 4;

/// The escape at the start of `text`, or nullptr.
inline const JisEscape* MatchJisEscape(std::string_view text) {
  for (const JisEscape& escape : kJisEscapes) {
    if (text.starts_with(escape.bytes)) return &escape;
  }
  return nullptr;
}

}  // namespace

/// True when 7-bit text holds one of the escapes above.
bool HasJisEscape(std::string_view in);

namespace {

inline bool IsJisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }

/// What a decoder carries from one piece of text to the next.
struct DecodeState {
  JisSet set = JisSet::kAscii;  // ISO-2022-JP: the set selected last
  bool escape_seen = false;     // ISO-2022-JP: an escape has been read
};

template <class Sink>
std::size_t DecodeIso2022Jp(std::string_view in, Sink& sink, bool last,
                            DecodeState& state) {
  const char16_t* const decode = Cp932().decode.data();
  std::size_t i = 0;
  while (i < in.size()) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) break;
    }
    const unsigned b0 = static_cast<unsigned char>(in[i]);
    if (state.set == JisSet::kAscii && b0 < 0x80 && b0 != 0x1B) {
      // The ASCII up to the next escape or high byte, as one run: text that
      // stays 7-bit is read this way until it shows what it is.
      const unsigned char* const p = Begin(in) + i;
      const unsigned char* const end = Begin(in) + in.size();
      std::size_t run = AsciiRun(p, end);
      if (const void* escape = std::memchr(p, 0x1B, run)) {
        run = static_cast<std::size_t>(static_cast<const unsigned char*>(escape) - p);
      }
      sink.Ascii(p, run, end);
      i += run;
      continue;
    }
    const std::ptrdiff_t left = static_cast<std::ptrdiff_t>(in.size() - i);
    if (b0 == 0x1B) {
      if (!last && left < kLongestJisEscape) break;
      if (const JisEscape* escape = MatchJisEscape(in.substr(i))) {
        state.set = escape->set;
        state.escape_seen = true;
        i += escape->bytes.size();
        continue;
      }
    }
    if (b0 >= 0x80) {
      sink.Invalid();
      i += 1;
      continue;
    }
    // Controls and the space stay themselves in every set, so a line end
    // never swallows the next line.
    if (state.set == JisSet::kAscii || !IsJisByte(b0)) {
      sink.Put(b0);
      i += 1;
      continue;
    }
    if (state.set == JisSet::kHalfWidthKana) {
      if (b0 <= 0x5F) {
        sink.Put(0xFF61 + (b0 - 0x21));
      } else {
        sink.Invalid();
      }
      i += 1;
      continue;
    }
    if (left < 2) {
      if (!last) break;
      sink.Invalid();
      i += 1;
      continue;
    }
    const unsigned b1 = static_cast<unsigned char>(in[i + 1]);
    if (!IsJisByte(b1)) {
      sink.Invalid();
      i += 1;
      continue;
    }
    const char32_t code_point = state.set == JisSet::kJisX0208
                                    ? decode[JisToShiftJis(b0, b1)]
                                    : DecodeJisX0212(b0 + 0x80, b1 + 0x80);
    if (code_point != 0) {
      sink.Put(code_point);
    } else {
      sink.Invalid();
    }
    i += 2;
  }
  return i;
}

template <bool kBigEndian, class Sink>
std::size_t DecodeUtf16(std::string_view in, Sink& sink, bool last) {
  const unsigned char* const begin = Begin(in);
  const unsigned char* p = begin;
  const unsigned char* const end = p + in.size();
  const auto unit_at = [](const unsigned char* q) -> char32_t {
    return kBigEndian ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0]);
  };
  while (end - p >= 2) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) return static_cast<std::size_t>(p - begin);
    }
    const char32_t unit = unit_at(p);
    if (unit >= 0xD800 && unit <= 0xDBFF && end - p < 4 && !last) break;
    p += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      sink.Put(unit);
    } else if (unit <= 0xDBFF && end - p >= 2 && unit_at(p) >= 0xDC00 &&
               unit_at(p) <= 0xDFFF) {
      sink.Put(0x10000 + ((unit - 0xD800) << 10) + (unit_at(p) - 0xDC00));
      p += 2;
    } else {
      sink.Invalid();
    }
  }
  if (last && end - p == 1) {  // an odd last byte
    sink.Invalid();
    p = end;
  }
  return static_cast<std::size_t>(p - begin);
}

template <class Sink>
std::size_t Decode(Encoding encoding, std::string_view in, Sink& sink, bool last,
                   DecodeState& state) {
  switch (encoding) {
    case Encoding::kAscii:
    case Encoding::kUtf8: return DecodeUtf8(in, sink, last);
    case Encoding::kCp932: return DecodeCp932(in, sink, last);
    case Encoding::kEucJp: return DecodeEucJp(in, sink, last);
    case Encoding::kIso2022Jp: return DecodeIso2022Jp(in, sink, last, state);
    case Encoding::kUtf16Le: return DecodeUtf16<false>(in, sink, last);
    case Encoding::kUtf16Be: return DecodeUtf16<true>(in, sink, last);
  }
  return in.size();
}

/// The whole of `in`, at once.
template <class Sink>
void DecodeAll(Encoding encoding, std::string_view in, Sink& sink) {
  DecodeState state;
  Decode(encoding, in, sink, /*last=*/true, state);
}

/// A decoder for text that arrives in pieces: the few bytes of a character
/// cut at the end of one piece wait for the next.
class StreamDecoder {
 public:
  explicit StreamDecoder(Encoding encoding) : encoding_(encoding) {}

  template <class Sink>
  void Feed(std::string_view piece, Sink& sink) {
    if (carry_size_ > 0) {
      // The cut character and enough of the piece to end it; decoders stop
      // only with fewer than four bytes left, so this ends in the piece
      // unless the piece itself is that short.
      unsigned char joined[sizeof carry_ + 16];
      const std::size_t taken = std::min<std::size_t>(piece.size(), 16);
      std::memcpy(joined, carry_, carry_size_);
      std::memcpy(joined + carry_size_, piece.data(), taken);
      const std::string_view both(reinterpret_cast<const char*>(joined),
                                  carry_size_ + taken);
      const std::size_t used = Decode(encoding_, both, sink, false, state_);
      if (used < carry_size_) {
        Keep(both.substr(used));
        return;
      }
      piece.remove_prefix(used - carry_size_);
      carry_size_ = 0;
    }
    const std::size_t used = Decode(encoding_, piece, sink, false, state_);
    Keep(piece.substr(used));
  }

  template <class Sink>
  void Finish(Sink& sink) {
    const std::string_view rest(reinterpret_cast<const char*>(carry_), carry_size_);
    carry_size_ = 0;
    Decode(encoding_, rest, sink, true, state_);
  }

  Encoding encoding() const { return encoding_; }
  const DecodeState& state() const { return state_; }

 private:
  void Keep(std::string_view rest) {
    carry_size_ = std::min(rest.size(), sizeof carry_);
    std::memcpy(carry_, rest.data(), carry_size_);
  }

  Encoding encoding_;
  DecodeState state_;
  unsigned char carry_[8];
  std::size_t carry_size_ = 0;
};

inline bool IsUtf16(Encoding encoding) {
  return encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be;
}

}  // namespace

/// Where the first zero byte, and the first zero UTF-16 unit, of text that
/// arrives in pieces are. U+0000 is a zero byte in every encoding read here
/// but UTF-16, where it is a zero unit.
class NulTracker {
 public:
  void Feed(std::string_view piece);

  /// Where U+0000 first starts in the text read as `encoding`.
  std::optional<std::uint64_t> For(Encoding encoding) const;

 private:
  std::uint64_t seen_ = 0;
  bool last_byte_zero_ = false;
  std::optional<std::uint64_t> zero_byte_;
  std::optional<std::uint64_t> zero_unit_;
};

}  // namespace toshokan::kanji

#endif  // TOSHOKAN_ENCODING_DECODERS_H_

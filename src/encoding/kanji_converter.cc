#include "encoding/kanji_converter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/code_page.h"

namespace toshokan {
namespace {

using Encoding = TextEncoding;
using PieceSink = KanjiConverter::PieceSink;

constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------
// Tables

/// The CP932 mapping both ways, built once from the platform's table.
struct Cp932Tables {
  std::vector<char16_t> decode;  // (lead << 8) | trail -> UTF-16 unit, 0 none
  std::vector<std::uint16_t> encode;  // BMP code point -> code, 0 none;
                                      // a code below 0x100 is one byte
};

bool IsNecSelectedIbm(unsigned code) {
  const unsigned lead = code >> 8;
  return lead == 0xED || lead == 0xEE;
}

Cp932Tables BuildCp932Tables() {
  Cp932Tables tables;
  tables.decode = LoadCp932DoubleByteTable();
  tables.decode.resize(kCp932TableSize);
  tables.encode.assign(0x10000, 0);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    tables.encode[0xFF61 + (b - 0xA1)] = static_cast<std::uint16_t>(b);
  }
  // Ascending order, so that of two codes for one character the lower wins;
  // the NEC-selected copies of the IBM extensions (leads 0xED, 0xEE) lose to
  // any other code, which is how Windows itself writes them back.
  for (unsigned code = 0x8140; code < 0x10000; ++code) {
    const char16_t unit = tables.decode[code];
    if (unit == 0) continue;
    std::uint16_t& slot = tables.encode[unit];
    if (slot == 0 || (IsNecSelectedIbm(slot) && !IsNecSelectedIbm(code))) {
      slot = static_cast<std::uint16_t>(code);
    }
  }
  // The JIS-style code points of characters that code page 932 maps to
  // their full-width or other forms.
  constexpr std::pair<char16_t, char16_t> kJisStyle[] = {
      {0x301C, 0xFF5E},  // WAVE DASH -> FULLWIDTH TILDE
      {0x2016, 0x2225},  // DOUBLE VERTICAL LINE -> PARALLEL TO
      {0x2212, 0xFF0D},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
      {0x00A2, 0xFFE0},  // CENT SIGN -> FULLWIDTH CENT SIGN
      {0x00A3, 0xFFE1},  // POUND SIGN -> FULLWIDTH POUND SIGN
      {0x00AC, 0xFFE2},  // NOT SIGN -> FULLWIDTH NOT SIGN
      {0x2014, 0x2015},  // EM DASH -> HORIZONTAL BAR
  };
  for (const auto& [jis, windows] : kJisStyle) {
    if (tables.encode[jis] == 0) tables.encode[jis] = tables.encode[windows];
  }
  return tables;
}

[[gnu::always_inline]] inline const Cp932Tables& Cp932() {
  static const Cp932Tables tables = BuildCp932Tables();
  return tables;
}

/// JIS X 0212 (EUC-JP 0x8F b1 b2), loaded only when such text first turns up.
char32_t DecodeJisX0212(unsigned b1, unsigned b2) {
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> loaded = LoadJisX0212Table();
    loaded.resize(kJisX0212TableSize);
    return loaded;
  }();
  return table[(b1 - 0xA1) * 94 + (b2 - 0xA1)];
}

/// Maps a JIS X 0208 code (both bytes 0x21-0x7E) to its Shift_JIS code, so
/// that EUC-JP and ISO-2022-JP share the CP932 table and come out like it
/// (NEC row 13, the NEC-selected IBM extensions in rows 89-92).
unsigned JisToShiftJis(unsigned j1, unsigned j2) {
  const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  const unsigned s2 = (j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
  return s1 << 8 | s2;
}

// ---------------------------------------------------------------------------
// Output

// Converted text is handed on in pieces of about this size: large enough
// that each write to a file is one system call worth making.
constexpr std::size_t kPieceSize = 256 * 1024;

std::size_t PieceCapacity(std::size_t input_size) {
  return std::min(input_size + input_size / 2, kPieceSize);
}

/// Copies `size` bytes from `in` to `out` with every CR LF made one LF;
/// returns the bytes written. A CR at the very end stays (its LF may come in
/// the next piece). `out` has room for `size` + 16 bytes.
std::size_t CollapseCrLf(const char* in, std::size_t size, char* out);

std::size_t CollapseCrLfTail(const char* in, const char* end, char* out) {
  char* const start = out;
  for (; in < end; ++in) {
    if (*in == '\r' && in + 1 < end && in[1] == '\n') continue;
    *out++ = *in;
  }
  return static_cast<std::size_t>(out - start);
}

#if defined(__SSE2__)

// Sixteen bytes at a time: a block without a CR LF is stored whole, one with
// some is stored in the stretches between them; every store may run past
// what it means to write, into room that the next store overwrites.
std::size_t CollapseCrLf(const char* in, std::size_t size, char* out) {
  const char* const end = in + size;
  char* const start = out;
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - in >= 32) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const int crs = _mm_movemask_epi8(_mm_cmpeq_epi8(block, cr));
    int drop = 0;
    if (crs != 0) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
      drop = crs & _mm_movemask_epi8(_mm_cmpeq_epi8(next, lf));
    }
    if (drop == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      out += 16;
    } else {
      int from = 0;
      while (drop != 0) {
        const int at = __builtin_ctz(drop);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from)));
        out += at - from;
        from = at + 1;
        drop &= drop - 1;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from)));
      out += 16 - from;
    }
    in += 16;
  }
  return static_cast<std::size_t>(out - start) + CollapseCrLfTail(in, end, out);
}

#else

std::size_t CollapseCrLf(const char* in, std::size_t size, char* out) {
  return CollapseCrLfTail(in, in + size, out);
}

#endif

/// An output buffer written through a raw cursor and handed on in pieces
/// whenever it fills: callers reserve room for a whole character first, so
/// the per-byte path has no checks. Shift_JIS output has its CR LF pairs
/// made LF here, a buffer at a time; a CR that ends a buffer waits to see
/// what follows it (in CP932 a 0x0D byte is always a CR: trail bytes start
/// at 0x40).
class ByteWriter {
 public:
  ByteWriter(std::size_t capacity, const PieceSink& flush, bool collapse_crlf)
      : flush_(flush), collapse_crlf_(collapse_crlf) {
    // Left uninitialised: a short text touches only the pages it fills.
    Allocate(std::max<std::size_t>(capacity, 16));
  }

  void Reserve(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) MakeRoom(count);
  }
  /// Only after Reserve.
  void Put(unsigned byte) { *cursor_++ = static_cast<char>(byte); }
  void Append(const void* bytes, std::size_t count) {
    const char* from = static_cast<const char*>(bytes);
    for (;;) {
      const std::size_t room = static_cast<std::size_t>(end_ - cursor_);
      if (count <= room) break;
      std::memcpy(cursor_, from, room);
      cursor_ += room;
      from += room;
      count -= room;
      Flush(false);
    }
    std::memcpy(cursor_, from, count);
    cursor_ += count;
  }

  /// Append() for a run of text read from a buffer that ends at `end`: a
  /// short run, the usual kind between two non-ASCII characters, is copied
  /// in one fixed-size move where both sides have room for it.
  void AppendRun(const unsigned char* bytes, std::size_t count, const unsigned char* end) {
    constexpr std::size_t kShort = 32;
    if (count <= kShort && static_cast<std::size_t>(end - bytes) >= kShort &&
        static_cast<std::size_t>(end_ - cursor_) >= kShort) {
      std::memcpy(cursor_, bytes, kShort);
      cursor_ += count;
      return;
    }
    Append(bytes, count);
  }

  /// Hands on what the buffer holds; `last` also a CR at its end.
  void Flush(bool last) {
    char* const begin = begin_;
    std::size_t size = static_cast<std::size_t>(cursor_ - begin);
    if (!collapse_crlf_) {
      if (size > 0) flush_(std::string_view(begin, size));
      cursor_ = begin;
      return;
    }
    if (collapsed_size_ < size + 16) {
      collapsed_size_ = std::max(size + 16, capacity_ + 16);
      collapsed_ = std::make_unique_for_overwrite<char[]>(collapsed_size_);
    }
    std::size_t kept = CollapseCrLf(begin, size, collapsed_.get());
    const bool hold_cr = !last && kept > 0 && collapsed_[kept - 1] == '\r';
    if (hold_cr) --kept;
    if (kept > 0) flush_(std::string_view(collapsed_.get(), kept));
    cursor_ = begin;
    if (hold_cr) *cursor_++ = '\r';
  }

 private:
  void Allocate(std::size_t capacity) {
    if (capacity <= sizeof small_) {
      // A word or a short line needs no allocation at all.
      begin_ = small_;
      capacity = sizeof small_;
    } else {
      buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
      begin_ = buffer_.get();
    }
    capacity_ = capacity;
    cursor_ = begin_;
    end_ = begin_ + capacity;
  }

  void MakeRoom(std::size_t count) {
    Flush(false);
    if (static_cast<std::size_t>(end_ - cursor_) < count) {
      // Only a held CR can be in the buffer.
      const std::size_t used = static_cast<std::size_t>(cursor_ - begin_);
      Allocate(std::max(used + count, capacity_ * 2));
      if (used > 0) *begin_ = '\r';
      cursor_ += used;
    }
  }

  const PieceSink& flush_;
  bool collapse_crlf_;
  char small_[64];
  std::unique_ptr<char[]> buffer_;
  char* begin_ = nullptr;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> collapsed_;  // what Flush hands on, CR LF collapsed
  std::size_t collapsed_size_ = 0;
  char* cursor_;
  char* end_;
};

// Decoders report to a sink: Ascii(bytes, count, end) for a run of bytes below
// 0x80, Put(code_point) for any other character, Invalid() for a byte
// sequence that is no character. A sink with kCanStop is asked Done() before
// each character.

/// Writes code page 932. A character without a CP932 form becomes the XML
/// character reference "&#xHHHH;", so nothing is lost and XML stays XML.
class Cp932Sink {
 public:
  static constexpr bool kCanStop = false;

  Cp932Sink(std::size_t capacity, const PieceSink& out)
      : out_(capacity, out, /*collapse_crlf=*/true), encode_(Cp932().encode.data()) {}

  void Ascii(const unsigned char* bytes, std::size_t count, const unsigned char* end) {
    out_.AppendRun(bytes, count, end);
  }
  // The common characters take the inlined path; the rest goes out of line.
  [[gnu::always_inline]] void Put(char32_t code_point) {
    if (code_point < 0x80) {
      out_.Reserve(1);
      out_.Put(code_point);
      return;
    }
    const unsigned code = code_point < 0x10000 ? encode_[code_point] : 0;
    if (code >= 0x100) {
      out_.Reserve(2);
      out_.Put(code >> 8);
      out_.Put(code & 0xFF);
      return;
    }
    PutSingleOrReference(code_point, code);
  }
  void Invalid() {
    ++invalid_count_;
    PutReference(kReplacement);
  }

  void Finish() { out_.Flush(true); }
  std::uint64_t invalid_count() const { return invalid_count_; }

 private:
  [[gnu::noinline]] void PutSingleOrReference(char32_t code_point, unsigned code) {
    if (code != 0) {
      out_.Reserve(1);
      out_.Put(code);
    } else {
      PutReference(code_point);
    }
  }

  void PutReference(char32_t code_point) {
    char text[16] = "&#x";
    std::size_t length = 3;
    int digits = 4;
    while (digits < 8 && (code_point >> (4 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) {
      text[length++] = "0123456789ABCDEF"[(code_point >> (4 * i)) & 0xF];
    }
    text[length++] = ';';
    out_.Append(text, length);
  }

  ByteWriter out_;
  const std::uint16_t* encode_;
  std::uint64_t invalid_count_ = 0;
};

/// Writes UTF-8; an invalid input sequence becomes U+FFFD.
class Utf8Sink {
 public:
  static constexpr bool kCanStop = false;

  Utf8Sink(std::size_t capacity, const PieceSink& out)
      : out_(capacity, out, /*collapse_crlf=*/false) {}

  void Ascii(const unsigned char* bytes, std::size_t count, const unsigned char* end) {
    out_.AppendRun(bytes, count, end);
  }
  void Put(char32_t c) {
    out_.Reserve(4);
    if (c < 0x80) {
      out_.Put(c);
    } else if (c < 0x800) {
      out_.Put(0xC0 | (c >> 6));
      out_.Put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out_.Put(0xE0 | (c >> 12));
      out_.Put(0x80 | ((c >> 6) & 0x3F));
      out_.Put(0x80 | (c & 0x3F));
    } else {
      out_.Put(0xF0 | (c >> 18));
      out_.Put(0x80 | ((c >> 12) & 0x3F));
      out_.Put(0x80 | ((c >> 6) & 0x3F));
      out_.Put(0x80 | (c & 0x3F));
    }
  }
  void Invalid() {
    ++invalid_count_;
    Put(kReplacement);
  }

  void Finish() { out_.Flush(true); }
  std::uint64_t invalid_count() const { return invalid_count_; }

 private:
  ByteWriter out_;
  std::uint64_t invalid_count_ = 0;
};

/// One of the two writers, chosen by the output option.
class OutputSink {
 public:
  OutputSink(KanjiOutput to, std::size_t capacity, const PieceSink& out) {
    if (to == KanjiOutput::kShiftJisLf) {
      cp932_.emplace(capacity, out);
    } else {
      utf8_.emplace(capacity, out);
    }
  }

  template <class F>
  void Visit(F&& f) {
    if (cp932_) {
      f(*cp932_);
    } else {
      f(*utf8_);
    }
  }
  void Finish() {
    Visit([](auto& sink) { sink.Finish(); });
  }
  std::uint64_t invalid_count() const {
    return cp932_ ? cp932_->invalid_count() : utf8_->invalid_count();
  }

 private:
  std::optional<Cp932Sink> cp932_;
  std::optional<Utf8Sink> utf8_;
};

// ---------------------------------------------------------------------------
// Decoders
//
// Each reads as much of `in` as it can and returns how many bytes it read.
// Unless `last` (nothing follows `in`), it stops before a character that
// may go on past the end of `in`, so that the caller can join it with what
// comes next; with `last` such a character is invalid. Stopping early is
// always at a character boundary, so text read in pieces gives the same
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

const unsigned char* Begin(std::string_view in) {
  return reinterpret_cast<const unsigned char*>(in.data());
}

std::size_t AsciiPrefix(std::string_view in) {
  return AsciiRun(Begin(in), Begin(in) + in.size());
}

bool IsContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

/// How many bytes a UTF-8 sequence starting with `b0` may take.
std::ptrdiff_t Utf8Length(unsigned b0) {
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
      const std::size_t run = AsciiRun(p, end);
      sink.Ascii(p, run, end);
      p += run;
      continue;
    }
    const std::ptrdiff_t left = end - p;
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
      case kAsciiByte: {
        const std::size_t run = AsciiRun(p, end);
        sink.Ascii(p, run, end);
        p += run;
        continue;
      }
      case kHalfWidthKana:
        sink.Put(0xFF61 + (b0 - 0xA1));
        p += 1;
        continue;
      case kLeadByte:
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

bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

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
      const std::size_t run = AsciiRun(p, end);
      sink.Ascii(p, run, end);
      p += run;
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
const JisEscape* MatchJisEscape(std::string_view text) {
  for (const JisEscape& escape : kJisEscapes) {
    if (text.starts_with(escape.bytes)) return &escape;
  }
  return nullptr;
}

/// True when 7-bit text holds one of the escapes above.
bool HasJisEscape(std::string_view in) {
  for (std::size_t at = in.find('\x1B'); at != std::string_view::npos;
       at = in.find('\x1B', at + 1)) {
    if (MatchJisEscape(in.substr(at)) != nullptr) return true;
  }
  return false;
}

bool IsJisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }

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

bool IsUtf16(Encoding encoding) {
  return encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be;
}

/// Where the first zero byte, and the first zero UTF-16 unit, of text that
/// arrives in pieces are. U+0000 is a zero byte in every encoding read here
/// but UTF-16, where it is a zero unit.
class NulTracker {
 public:
  void Feed(std::string_view piece) {
    if (!zero_byte_) {
      if (const void* zero = std::memchr(piece.data(), 0, piece.size())) {
        zero_byte_ = seen_ + static_cast<std::uint64_t>(
                                 static_cast<const char*>(zero) - piece.data());
      }
    }
    // A zero unit holds a zero byte, so it is looked for only from the
    // first one on.
    if (zero_byte_ && !zero_unit_ && !piece.empty()) {
      std::size_t i = seen_ % 2;
      if (i == 1 && last_byte_zero_ && piece[0] == '\0') zero_unit_ = seen_ - 1;
      for (; !zero_unit_ && i + 1 < piece.size(); i += 2) {
        if (piece[i] == '\0' && piece[i + 1] == '\0') zero_unit_ = seen_ + i;
      }
    }
    if (!piece.empty()) last_byte_zero_ = piece.back() == '\0';
    seen_ += piece.size();
  }

  std::optional<std::uint64_t> For(Encoding encoding) const {
    return IsUtf16(encoding) ? zero_unit_ : zero_byte_;
  }

 private:
  std::uint64_t seen_ = 0;
  bool last_byte_zero_ = false;
  std::optional<std::uint64_t> zero_byte_;
  std::optional<std::uint64_t> zero_unit_;
};

// ---------------------------------------------------------------------------
// Recognition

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

/// The readings a text with bytes above 0x7F is rated among, in the order
/// that settles ties.
constexpr Encoding kRatedReadings[] = {Encoding::kUtf8, Encoding::kCp932,
                                       Encoding::kEucJp};
constexpr int kReadingCount = 3;

int ReadingIndex(Encoding encoding) {
  for (int i = 0; i < kReadingCount; ++i) {
    if (kRatedReadings[i] == encoding) return i;
  }
  return -1;
}

/// Of the readings marked in `candidates`, the likeliest for `rated`; ties
/// go in the order above.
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

/// The reading with the fewest invalid sequences; among equals, the
/// likeliest for the text's first `rated` bytes.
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

struct Rated {
  Encoding encoding;
  bool clean;  // the text is valid in it
};

/// Rates the readings of `rest`, text that starts with a byte above 0x7F
/// (every reading agrees on the ASCII before it).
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

// The XML declaration.

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The pseudo-attributes of the declaration at the start of `text` read as
/// ASCII ("<?xml", white space, ..., "?>"); empty when there is none.
std::optional<std::string_view> DeclarationBody(std::string_view text) {
  if (text.size() < 6 || !text.starts_with("<?xml") || !IsXmlSpace(text[5])) {
    return std::nullopt;
  }
  const std::size_t end = text.find("?>", 6);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(6, end - 6);
}

/// The value of the declaration's encoding pseudo-attribute; empty when the
/// declaration names none or is not well formed.
std::optional<std::string_view> EncodingAttribute(std::string_view body) {
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < body.size() && IsXmlSpace(body[i])) ++i;
  };
  for (;;) {
    skip_space();
    const std::size_t name_start = i;
    while (i < body.size() &&
           ((body[i] >= 'a' && body[i] <= 'z') || (body[i] >= 'A' && body[i] <= 'Z') ||
            (body[i] >= '0' && body[i] <= '9') || body[i] == '_' || body[i] == '-' ||
            body[i] == '.' || body[i] == ':')) {
      ++i;
    }
    if (i == name_start) return std::nullopt;
    const std::string_view name = body.substr(name_start, i - name_start);
    skip_space();
    if (i == body.size() || body[i] != '=') return std::nullopt;
    ++i;
    skip_space();
    if (i == body.size() || (body[i] != '"' && body[i] != '\'')) return std::nullopt;
    const char quote = body[i++];
    const std::size_t close = body.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    if (name == "encoding") return body.substr(i, close - i);
    i = close + 1;
  }
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

/// The encoding a declaration names, of those read here. `utf16` tells in
/// which form the declaration itself was written: a declaration must be
/// readable in what it declares.
std::optional<Encoding> DeclaredEncoding(std::string_view body,
                                         std::optional<Encoding> utf16) {
  const std::optional<std::string_view> value = EncodingAttribute(body);
  if (!value) return std::nullopt;
  const std::string name = AsciiLower(*value);
  if (utf16) {
    if (name == "utf-16" || (name == "utf-16le" && *utf16 == Encoding::kUtf16Le) ||
        (name == "utf-16be" && *utf16 == Encoding::kUtf16Be)) {
      return utf16;
    }
    return std::nullopt;
  }
  if (name == "utf-8") return Encoding::kUtf8;
  if (name == "shift_jis" || name == "windows-31j" || name == "cp932" ||
      name == "ms_kanji") {
    return Encoding::kCp932;
  }
  if (name == "euc-jp") return Encoding::kEucJp;
  if (name == "iso-2022-jp") return Encoding::kIso2022Jp;
  return std::nullopt;
}

/// A declaration written in UTF-16, narrowed to the ASCII it spells.
std::string NarrowUtf16(std::string_view text, bool big_endian) {
  std::string narrow;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const auto low = static_cast<unsigned char>(text[big_endian ? i + 1 : i]);
    const auto high = static_cast<unsigned char>(text[big_endian ? i : i + 1]);
    if (high != 0 || low == 0 || low >= 0x80) break;
    narrow += static_cast<char>(low);
    if (narrow.ends_with("?>")) break;
  }
  return narrow;
}

/// What the start of a text says of its encoding.
struct Prologue {
  std::optional<Encoding> bom;
  std::size_t bom_size = 0;
  std::optional<Encoding> declared;
};

/// `start`: the text's first `prologue` bytes (all of it when shorter).
Prologue ReadPrologue(std::string_view start) {
  Prologue prologue;
  // Most texts, and every search word, are settled by their first byte.
  if (start.empty()) return prologue;
  const char first = start.front();
  if (first != '\xEF' && first != '\xFF' && first != '\xFE' && first != '<' && first != '\0') {
    return prologue;
  }
  if (start.starts_with("\xEF\xBB\xBF")) {
    prologue.bom = Encoding::kUtf8;
    prologue.bom_size = 3;
  } else if (start.starts_with("\xFF\xFE")) {
    prologue.bom = Encoding::kUtf16Le;
    prologue.bom_size = 2;
  } else if (start.starts_with("\xFE\xFF")) {
    prologue.bom = Encoding::kUtf16Be;
    prologue.bom_size = 2;
  } else if (start.starts_with(std::string_view("<\0?\0", 4)) ||
             start.starts_with(std::string_view("\0<\0?", 4))) {
    const bool big_endian = start[0] == '\0';
    const std::string narrow = NarrowUtf16(start, big_endian);
    if (const auto body = DeclarationBody(narrow)) {
      prologue.declared = DeclaredEncoding(
          *body, big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le);
    }
  } else if (const auto body = DeclarationBody(start)) {
    prologue.declared = DeclaredEncoding(*body, std::nullopt);
  }
  return prologue;
}

struct Recognised {
  Encoding encoding;
  std::size_t bom_size = 0;
  bool clean = false;  // the text is valid in `encoding`
};

Recognised Recognise(std::string_view in, const RecognitionWindows& windows) {
  const Prologue prologue = ReadPrologue(in.substr(0, windows.prologue));
  if (prologue.bom) return {*prologue.bom, prologue.bom_size};
  if (prologue.declared && IsValidIn(*prologue.declared, in)) {
    return {*prologue.declared, 0, true};
  }
  // Every reading agrees on the ASCII before the first high byte.
  const std::size_t first_high = AsciiPrefix(in);
  if (first_high == in.size()) {
    return {HasJisEscape(in) ? Encoding::kIso2022Jp : Encoding::kAscii, 0, true};
  }
  const Rated rated = RateReadings(in.substr(first_high), windows.rated);
  return {rated.encoding, 0, rated.clean};
}

std::size_t BomSizeFor(Encoding encoding) {
  if (encoding == Encoding::kUtf8) return 3;
  if (IsUtf16(encoding)) return 2;
  return 0;
}

bool IsBomOf(Encoding encoding, std::string_view bytes) {
  switch (encoding) {
    case Encoding::kUtf8: return bytes == "\xEF\xBB\xBF";
    case Encoding::kUtf16Le: return bytes == "\xFF\xFE";
    case Encoding::kUtf16Be: return bytes == "\xFE\xFF";
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole texts

bool KanjiConverter::SetNkfOption(std::string_view options) {
  if (options == "-w80") {
    output_ = KanjiOutput::kUtf8;
  } else if (options == "-s -d") {
    output_ = KanjiOutput::kShiftJisLf;
  } else {
    return false;
  }
  return true;
}

void KanjiConverter::NkfConvert(std::string_view in, const PieceSink& out) const {
  const Recognised recognised = Recognise(in, RecognitionWindows{});
  const std::string_view text = in.substr(recognised.bom_size);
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

TextEncoding RecogniseEncoding(std::string_view text,
                               const RecognitionWindows& windows) {
  return Recognise(text, windows).encoding;
}

bool IsValidIn(TextEncoding encoding, std::string_view text) {
  ErrorCountSink sink(0);
  DecodeAll(encoding, text, sink);
  return sink.errors() == 0;
}

std::string Cp932ToUtf8(std::string_view sjis) {
  std::string result;
  result.reserve(sjis.size() + sjis.size() / 2);
  const PieceSink append = [&](std::string_view piece) { result.append(piece); };
  Utf8Sink sink(PieceCapacity(sjis.size()), append);
  DecodeAll(Encoding::kCp932, sjis, sink);
  sink.Finish();
  return result;
}

std::string ConvertToUtf8(TextEncoding from, std::string_view text) {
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

// ---------------------------------------------------------------------------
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
    if (declared) declared->Feed(data, declared_errors);
    if (seven_bit) {
      const std::size_t ascii = AsciiPrefix(data);
      iso.Feed(data.substr(0, ascii), iso_errors);
      if (ascii == data.size()) return;
      seven_bit = false;
      data.remove_prefix(ascii);
    }
    if (rated.size() < windows.rated) {
      rated.append(data.substr(0, windows.rated - rated.size()));
    }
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
      const bool valid = IsUtf16(*d) ? declared_errors.errors() == 0
                         : *d == Encoding::kIso2022Jp
                             ? seven_bit && iso_errors.errors() == 0
                             : seven_bit || counts[reading] == 0;
      if (valid) return *d;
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
    s.TakePrologue(s.head);
    s.Take(s.head);
    s.head = std::string();
  }
  return s.Decide();
}

// ---------------------------------------------------------------------------
// StreamConverter

struct StreamConverter::State {
  State(TextEncoding from, KanjiOutput to, PieceSink out)
      : out(std::move(out)), sink(to, kPieceSize, this->out), decoder(from) {}

  void Convert(std::string_view data) {
    sink.Visit([&](auto& s) { decoder.Feed(data, s); });
  }

  PieceSink out;
  OutputSink sink;
  StreamDecoder decoder;
  NulTracker nuls;
  std::string lead;  // the first bytes, until a byte-order mark is ruled out
  bool lead_done = false;
};

StreamConverter::StreamConverter(TextEncoding from, KanjiOutput to,
                                 KanjiConverter::PieceSink out)
    : state_(std::make_unique<State>(from, to, std::move(out))) {}
StreamConverter::~StreamConverter() = default;

void StreamConverter::Feed(std::string_view piece) {
  State& s = *state_;
  s.nuls.Feed(piece);
  if (!s.lead_done) {
    const std::size_t bom_size = BomSizeFor(s.decoder.encoding());
    const std::size_t taken = std::min(piece.size(), bom_size - s.lead.size());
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

// ---------------------------------------------------------------------------
// AnswerConverter
//
// Its choice equals Recognise's for the whole text whenever the text turns
// out valid in it:
// - a byte-order mark decides at once, as it does for the whole text;
// - a declared encoding holds exactly when the whole text is valid in it;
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
    kSevenBit,  // no byte above 0x7F yet: read as ISO-2022-JP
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
          // ISO-2022-JP text with bytes above 0x7F is read as one of the
          // rated readings, which take the escapes as they are.
          GiveUp();
          break;
        }
        // Up to here the reading was ASCII, which every rated reading
        // shares.
        decoder.reset();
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
  bool finished = false;
};

AnswerConverter::AnswerConverter(KanjiOutput to, KanjiConverter::PieceSink out,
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

ReplayedConversion ConvertReplayable(const TextReplay& replay, KanjiOutput to,
                                     const KanjiConverter::PieceSink& out,
                                     const RecognitionWindows& windows) {
  EncodingRecogniser recogniser(windows);
  replay([&](std::string_view piece) { recogniser.Feed(piece); });
  const TextEncoding encoding = recogniser.Finish();
  StreamConverter converter(encoding, to, out);
  replay([&](std::string_view piece) { converter.Feed(piece); });
  converter.Finish();
  return {encoding, converter.first_nul_offset()};
}

}  // namespace toshokan

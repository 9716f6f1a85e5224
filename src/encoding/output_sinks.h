#ifndef TOSHOKAN_ENCODING_OUTPUT_SINKS_H_
#define TOSHOKAN_ENCODING_OUTPUT_SINKS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/code_tables.h"
#include "encoding/text_encoding.h"

namespace toshokan::kanji {

// Where decoded characters go: the two writers of converted text, in
// buffers handed on in large pieces. decoders.h says what a sink is.

constexpr char32_t kReplacement = 0xFFFD;

// Converted text is handed on in pieces of about this size: large enough
// that each write to a file is one system call worth making.
constexpr std::size_t kPieceSize = 256 * 1024;

/// Copies `size` bytes from `in` to `out` with every CR LF made one LF;
/// returns the bytes written. A CR at the very end stays (its LF may come in
/// the next piece). `out` has room for `size` + 16 bytes.
std::size_t CollapseCrLf(const char* in, std::size_t size, char* out);

// The writers are in an unnamed namespace, as the decoders are: each file
// that converts compiles its own copy of the loops of a decoder and a
// writer, which the compiler then inlines as one, as it did when they all
// shared one file (the kernels bench shows shared copies slower).
namespace {

inline std::size_t PieceCapacity(std::size_t input_size) {
  return std::min(input_size + input_size / 2, kPieceSize);
}

/// What a writer does with the CR LF pairs of its output.
enum class LineEnds {
  kKept,
  // Every CR LF is made LF a buffer at a time, as the buffer is handed on.
  kCollapsedOnFlush,
  // The callers collapse them as they write (PutAscii, CopyAscii), so the
  // text is read once; the writer only holds back a CR that ends a buffer.
  kCollapsedAsWritten,
};

/// An output buffer written through a raw cursor and handed on in pieces
/// whenever it fills: callers reserve room for a whole character first, so
/// the per-byte path has no checks. Shift_JIS output has its CR LF pairs
/// made LF; a CR that ends a buffer waits to see what follows it (in CP932 a
/// 0x0D byte is always a CR and a 0x0A byte always a LF: trail bytes start
/// at 0x40).
class ByteWriter {
 public:
  ByteWriter(std::size_t capacity, const PieceSink& flush, LineEnds line_ends)
      : flush_(flush), line_ends_(line_ends) {
    // Left uninitialised: a short text touches only the pages it fills.
    Allocate(std::max<std::size_t>(capacity, 16));
  }
  // The cursor may point into the writer's own small buffer.
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  ByteWriter(ByteWriter&&) = delete;
  ByteWriter& operator=(ByteWriter&&) = delete;

  void Reserve(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) MakeRoom(count);
  }
  /// Only after Reserve.
  void Put(unsigned byte) { *cursor_++ = static_cast<char>(byte); }
  /// The cursor itself, for a caller that writes a batch after Reserve and
  /// then says where it ended.
  char* cursor() { return cursor_; }
  void set_cursor(char* cursor) { cursor_ = cursor; }
  void Append(const void* bytes, std::size_t count) {
    const char* from = static_cast<const char*>(bytes);
    for (;;) {
      const std::size_t room = static_cast<std::size_t>(end_ - cursor_);
      if (count <= room) break;
      std::memcpy(cursor_, from, room);
      cursor_ += room;
      from += room;
      count -= room;
      Flush(Flushing::kSoFar);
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

  /// A byte below 0x80, after Reserve(1), with a LF that follows a CR
  /// taking the CR's place (kCollapsedAsWritten).
  void PutAscii(unsigned byte) {
    if (byte == '\n' && cursor_ != begin_ && cursor_[-1] == '\r') {
      cursor_[-1] = '\n';
      return;
    }
    *cursor_++ = static_cast<char>(byte);
  }

  /// Copies the bytes below 0x80 from `p` on, up to the first byte above
  /// 0x7F or `end`, with every CR LF made LF (kCollapsedAsWritten); returns
  /// how many bytes it read. One pass finds where the run ends, drops the
  /// CRs and copies, sixteen bytes at a time where the processor allows:
  /// each store may run past what it means to write, into room the next
  /// one overwrites.
  [[gnu::always_inline]] std::size_t CopyAscii(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    if (q < end && *q == '\n' && cursor_ != begin_ && cursor_[-1] == '\r') {
      cursor_[-1] = '\n';
      ++q;
    }
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - q >= 16) {
      if (end_ - cursor_ < 16) MakeRoom(16);
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(block)) |
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor_), block);
      if (stop == 0) {
        cursor_ += 16;
        q += 16;
        continue;
      }
      const int at = __builtin_ctz(stop);
      cursor_ += at;
      q += at;
      if (*q >= 0x80) return static_cast<std::size_t>(q - p);
      // A CR, with room for it: fewer than sixteen bytes were kept.
      if (q + 1 < end && q[1] == '\n') {
        ++q;  // its LF comes with the next block
      } else {
        *cursor_++ = '\r';
        ++q;
      }
    }
#endif
    while (q < end && *q < 0x80) {
      if (*q == '\r' && q + 1 < end && q[1] == '\n') {
        ++q;
        continue;
      }
      Reserve(1);
      *cursor_++ = static_cast<char>(*q++);
    }
    return static_cast<std::size_t>(q - p);
  }

  /// Whether the text goes on after a flush: a CR that ends the buffer is
  /// held back until then.
  enum class Flushing { kSoFar, kAtEnd };

  /// Hands on what the buffer holds; at the end also a CR at its end.
  void Flush(Flushing flushing) {
    char* const begin = begin_;
    std::size_t size = static_cast<std::size_t>(cursor_ - begin);
    if (line_ends_ == LineEnds::kKept) {
      if (size > 0) flush_(std::string_view(begin, size));
      cursor_ = begin;
      return;
    }
    if (line_ends_ == LineEnds::kCollapsedAsWritten) {
      const bool hold_cr = flushing == Flushing::kSoFar && size > 0 && begin[size - 1] == '\r';
      if (hold_cr) --size;
      if (size > 0) flush_(std::string_view(begin, size));
      cursor_ = begin;
      if (hold_cr) *cursor_++ = '\r';
      return;
    }
    if (collapsed_size_ < size + 16) {
      collapsed_size_ = std::max(size + 16, capacity_ + 16);
      collapsed_ = std::make_unique_for_overwrite<char[]>(collapsed_size_);
    }
    std::size_t kept = CollapseCrLf(begin, size, collapsed_.get());
    const bool hold_cr =
        flushing == Flushing::kSoFar && kept > 0 && collapsed_[kept - 1] == '\r';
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
    Flush(Flushing::kSoFar);
    if (static_cast<std::size_t>(end_ - cursor_) < count) {
      // Only a held CR can be in the buffer.
      const std::size_t used = static_cast<std::size_t>(cursor_ - begin_);
      Allocate(std::max(used + count, capacity_ * 2));
      if (used > 0) *begin_ = '\r';
      cursor_ += used;
    }
  }

  const PieceSink& flush_;
  LineEnds line_ends_;
  char small_[64];
  std::unique_ptr<char[]> buffer_;
  char* begin_ = nullptr;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> collapsed_;  // what Flush hands on, CR LF collapsed
  std::size_t collapsed_size_ = 0;
  char* cursor_;
  char* end_;
};

/// Writes code page 932. A character without a CP932 form becomes the XML
/// character reference "&#xHHHH;", so nothing is lost and XML stays XML.
/// kFast folds the CR LF collapse into the copy of each ASCII run
/// (CopyAscii, which the decoders take where a sink has it); the plain form
/// copies the runs as they are and collapses a buffer at a time. Both give
/// the same bytes: the tests and the fuzzers hold them to it.
template <bool kFast>
class BasicCp932Sink {
 public:
  static constexpr bool kCanStop = false;

  BasicCp932Sink(std::size_t capacity, const PieceSink& out)
      : out_(capacity, out,
             kFast ? LineEnds::kCollapsedAsWritten : LineEnds::kCollapsedOnFlush),
        encode_(Cp932().encode.data()) {}

  void Ascii(const unsigned char* bytes, std::size_t count, const unsigned char* end) {
    if constexpr (kFast) {
      out_.CopyAscii(bytes, bytes + count);
    } else {
      out_.AppendRun(bytes, count, end);
    }
  }
  /// The run of bytes below 0x80 at `p`, copied; returns its length.
  [[gnu::always_inline]] std::size_t CopyAscii(const unsigned char* p, const unsigned char* end)
    requires kFast
  {
    return out_.CopyAscii(p, end);
  }
  /// A run of three-byte UTF-8 forms whose second byte may be any
  /// continuation byte (lead E1-EC, EE, EF: most of Japanese text), each
  /// with a two-byte CP932 form, decoded and written in batches with one
  /// room check each; returns the bytes read. Stops at anything else, for
  /// the decoder's own path.
  [[gnu::always_inline]] std::size_t TakeThreeByteRun(const unsigned char* p,
                                                     const unsigned char* end)
    requires kFast
  {
    constexpr int kBatch = 32;
    const unsigned char* q = p;
    for (;;) {
      out_.Reserve(2 * kBatch);
      char* w = out_.cursor();
      int n = 0;
      for (; n < kBatch && end - q >= 3; ++n) {
        const unsigned b0 = q[0];
        if (b0 < 0xE1 || b0 > 0xEF || b0 == 0xED || (q[1] & 0xC0) != 0x80 ||
            (q[2] & 0xC0) != 0x80) {
          break;
        }
        const unsigned code = encode_[(b0 & 0x0F) << 12 | (q[1] & 0x3F) << 6 | (q[2] & 0x3F)];
        if (code < 0x100) break;
        w[0] = static_cast<char>(code >> 8);
        w[1] = static_cast<char>(code & 0xFF);
        w += 2;
        q += 3;
      }
      out_.set_cursor(w);
      if (n < kBatch) return static_cast<std::size_t>(q - p);
    }
  }
  /// The same for code page 932 text read as itself: a run of double-byte
  /// characters, each decoded and written again (so a character with two
  /// codes comes out in the one the writer uses, as the plain path has it).
  [[gnu::always_inline]] std::size_t TakeDoubleByteRun(const unsigned char* p,
                                                      const unsigned char* end)
    requires kFast
  {
    constexpr int kBatch = 32;
    const char16_t* const decode = Cp932().decode.data();
    const unsigned char* q = p;
    for (;;) {
      out_.Reserve(2 * kBatch);
      char* w = out_.cursor();
      int n = 0;
      for (; n < kBatch && end - q >= 2; ++n) {
        const unsigned b0 = q[0];
        const unsigned b1 = q[1];
        if (!((b0 >= 0x81 && b0 <= 0x9F) || (b0 >= 0xE0 && b0 <= 0xFC)) || b1 < 0x40 ||
            b1 > 0xFC || b1 == 0x7F) {
          break;
        }
        const char16_t unit = decode[b0 << 8 | b1];
        if (unit == 0) break;
        const unsigned code = encode_[unit];
        if (code < 0x100) break;
        w[0] = static_cast<char>(code >> 8);
        w[1] = static_cast<char>(code & 0xFF);
        w += 2;
        q += 2;
      }
      out_.set_cursor(w);
      if (n < kBatch) return static_cast<std::size_t>(q - p);
    }
  }
  // The common characters take the inlined path; the rest goes out of line.
  [[gnu::always_inline]] void Put(char32_t code_point) {
    if (code_point < 0x80) {
      out_.Reserve(1);
      if constexpr (kFast) {
        out_.PutAscii(code_point);
      } else {
        out_.Put(code_point);
      }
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

  void Finish() { out_.Flush(ByteWriter::Flushing::kAtEnd); }
  std::uint64_t invalid_count() const { return invalid_count_; }

 private:
  [[gnu::noinline]] void PutSingleOrReference(char32_t code_point, unsigned code) {
    if (code != 0) {
      // A single byte for a character above U+007F is never a CR or a LF.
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

using Cp932Sink = BasicCp932Sink<true>;
using PlainCp932Sink = BasicCp932Sink<false>;

/// Writes UTF-8; an invalid input sequence becomes U+FFFD.
class Utf8Sink {
 public:
  static constexpr bool kCanStop = false;

  Utf8Sink(std::size_t capacity, const PieceSink& out)
      : out_(capacity, out, LineEnds::kKept) {}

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

  void Finish() { out_.Flush(ByteWriter::Flushing::kAtEnd); }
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

}  // namespace
}  // namespace toshokan::kanji

#endif  // TOSHOKAN_ENCODING_OUTPUT_SINKS_H_

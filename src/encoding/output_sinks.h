#ifndef TOSHOKAN_ENCODING_OUTPUT_SINKS_H_
#define TOSHOKAN_ENCODING_OUTPUT_SINKS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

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

  /// Whether the text goes on after a flush: a CR that ends the buffer is
  /// held back until then.
  enum class Flushing { kSoFar, kAtEnd };

  /// Hands on what the buffer holds; at the end also a CR at its end.
  void Flush(Flushing flushing) {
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

  void Finish() { out_.Flush(ByteWriter::Flushing::kAtEnd); }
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

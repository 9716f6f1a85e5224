#include "encoding/kanji_converter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "encoding/code_page.h"

namespace toshokan {
namespace {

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

const Cp932Tables& Cp932() {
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

/// An output buffer written through a raw cursor and handed on in pieces
/// whenever it fills: callers reserve room for a whole character first, so
/// the per-byte path has no checks.
class ByteWriter {
 public:
  ByteWriter(std::size_t capacity, const KanjiConverter::PieceSink& flush)
      : flush_(flush) {
    // Short results stay in the string's own small buffer.
    buffer_.resize(std::max<std::size_t>(capacity, 15));
    cursor_ = buffer_.data();
    end_ = cursor_ + buffer_.size();
  }

  void Reserve(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) MakeRoom(count);
  }
  /// Only after Reserve.
  void Put(unsigned byte) { *cursor_++ = static_cast<char>(byte); }
  void Append(const void* bytes, std::size_t count) {
    if (count > buffer_.size()) {
      // A long run goes on as it is, without a copy.
      Flush();
      flush_(std::string_view(static_cast<const char*>(bytes), count));
      return;
    }
    Reserve(count);
    std::memcpy(cursor_, bytes, count);
    cursor_ += count;
  }

  /// Hands on what the buffer holds.
  void Flush() {
    if (cursor_ != buffer_.data()) {
      flush_(std::string_view(buffer_.data(),
                              static_cast<std::size_t>(cursor_ - buffer_.data())));
      cursor_ = buffer_.data();
    }
  }

 private:
  void MakeRoom(std::size_t count) {
    Flush();
    if (buffer_.size() < count) {
      buffer_.resize(count);
      cursor_ = buffer_.data();
      end_ = cursor_ + buffer_.size();
    }
  }

  const KanjiConverter::PieceSink& flush_;
  std::string buffer_;
  char* cursor_;
  char* end_;
};

// Decoders report to a sink: Ascii(bytes, count) for a run of bytes below
// 0x80, Put(code_point) for any other character, Invalid() for a byte
// sequence that is no character. A sink with kCanStop is asked Done() before
// each character.

/// Writes code page 932. A character without a CP932 form becomes the XML
/// character reference "&#xHHHH;", so nothing is lost and XML stays XML.
class Cp932Sink {
 public:
  static constexpr bool kCanStop = false;

  Cp932Sink(std::size_t capacity, const KanjiConverter::PieceSink& out)
      : out_(capacity, out), encode_(Cp932().encode.data()) {}

  void Ascii(const unsigned char* bytes, std::size_t count) {
    out_.Append(bytes, count);
  }
  void Put(char32_t code_point) {
    out_.Reserve(2);
    if (code_point < 0x80) {
      out_.Put(code_point);
      return;
    }
    const unsigned code = code_point < 0x10000 ? encode_[code_point] : 0;
    if (code >= 0x100) {
      out_.Put(code >> 8);
      out_.Put(code & 0xFF);
    } else if (code != 0) {
      out_.Put(code);
    } else {
      PutReference(code_point);
    }
  }
  void Invalid() { PutReference(kReplacement); }

  void Finish() { out_.Flush(); }

 private:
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
};

/// Writes UTF-8; an invalid input sequence becomes U+FFFD.
class Utf8Sink {
 public:
  static constexpr bool kCanStop = false;

  Utf8Sink(std::size_t capacity, const KanjiConverter::PieceSink& out)
      : out_(capacity, out) {}

  void Ascii(const unsigned char* bytes, std::size_t count) {
    out_.Append(bytes, count);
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
  void Invalid() { Put(kReplacement); }

  void Finish() { out_.Flush(); }

 private:
  ByteWriter out_;
};

// ---------------------------------------------------------------------------
// Decoders

/// Length of the run of bytes below 0x80 at `p`, eight bytes at a time.
std::size_t AsciiRun(const unsigned char* p, const unsigned char* end) {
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

bool IsContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
/// A broken sequence is reported once for its longest valid beginning.
template <class Sink>
void DecodeUtf8(std::string_view in, Sink& sink) {
  const unsigned char* p = Begin(in);
  const unsigned char* const end = p + in.size();
  while (p < end) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) return;
    }
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      const std::size_t run = AsciiRun(p, end);
      sink.Ascii(p, run);
      p += run;
      continue;
    }
    const std::ptrdiff_t left = end - p;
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
void DecodeCp932(std::string_view in, Sink& sink) {
  const char16_t* const decode = Cp932().decode.data();
  const unsigned char* p = Begin(in);
  const unsigned char* const end = p + in.size();
  while (p < end) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) return;
    }
    const unsigned b0 = p[0];
    switch (kCp932Bytes.lead[b0]) {
      case kAsciiByte: {
        const std::size_t run = AsciiRun(p, end);
        sink.Ascii(p, run);
        p += run;
        continue;
      }
      case kHalfWidthKana:
        sink.Put(0xFF61 + (b0 - 0xA1));
        p += 1;
        continue;
      case kLeadByte:
        if (end - p >= 2 && kCp932Bytes.trail[p[1]]) {
          const char16_t unit = decode[b0 << 8 | p[1]];
          if (unit != 0) {
            sink.Put(unit);
          } else {
            sink.Invalid();
          }
          p += 2;
          continue;
        }
        break;
      case kBadByte:
        break;
    }
    sink.Invalid();
    p += 1;
  }
}

bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

template <class Sink>
void DecodeEucJp(std::string_view in, Sink& sink) {
  const char16_t* const decode = Cp932().decode.data();
  const unsigned char* p = Begin(in);
  const unsigned char* const end = p + in.size();
  while (p < end) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) return;
    }
    const unsigned b0 = p[0];
    const std::ptrdiff_t left = end - p;
    if (b0 < 0x80) {
      const std::size_t run = AsciiRun(p, end);
      sink.Ascii(p, run);
      p += run;
    } else if (IsEucByte(b0) && left >= 2 && IsEucByte(p[1])) {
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

template <class Sink>
void DecodeIso2022Jp(std::string_view in, Sink& sink) {
  const char16_t* const decode = Cp932().decode.data();
  JisSet set = JisSet::kAscii;
  std::size_t i = 0;
  while (i < in.size()) {
    if constexpr (Sink::kCanStop) {
      if (sink.Done()) return;
    }
    const unsigned b0 = static_cast<unsigned char>(in[i]);
    if (b0 == 0x1B) {
      if (const JisEscape* escape = MatchJisEscape(in.substr(i))) {
        set = escape->set;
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
    if (set == JisSet::kAscii || !IsJisByte(b0)) {
      sink.Put(b0);
      i += 1;
      continue;
    }
    if (set == JisSet::kHalfWidthKana) {
      if (b0 <= 0x5F) {
        sink.Put(0xFF61 + (b0 - 0x21));
      } else {
        sink.Invalid();
      }
      i += 1;
      continue;
    }
    if (i + 1 >= in.size() || !IsJisByte(static_cast<unsigned char>(in[i + 1]))) {
      sink.Invalid();
      i += 1;
      continue;
    }
    const unsigned b1 = static_cast<unsigned char>(in[i + 1]);
    const char32_t code_point = set == JisSet::kJisX0208
                                    ? decode[JisToShiftJis(b0, b1)]
                                    : DecodeJisX0212(b0 + 0x80, b1 + 0x80);
    if (code_point != 0) {
      sink.Put(code_point);
    } else {
      sink.Invalid();
    }
    i += 2;
  }
}

template <bool kBigEndian, class Sink>
void DecodeUtf16(std::string_view in, Sink& sink) {
  const unsigned char* p = Begin(in);
  const unsigned char* const end = p + in.size();
  const auto unit_at = [](const unsigned char* q) -> char32_t {
    return kBigEndian ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0]);
  };
  while (end - p >= 2) {
    const char32_t unit = unit_at(p);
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
  if (p != end) sink.Invalid();  // an odd last byte
}

// ---------------------------------------------------------------------------
// Recognition

using Encoding = TextEncoding;

template <class Sink>
void Decode(Encoding encoding, std::string_view in, Sink& sink) {
  switch (encoding) {
    case Encoding::kAscii:
    case Encoding::kUtf8: DecodeUtf8(in, sink); return;
    case Encoding::kCp932: DecodeCp932(in, sink); return;
    case Encoding::kEucJp: DecodeEucJp(in, sink); return;
    case Encoding::kIso2022Jp: DecodeIso2022Jp(in, sink); return;
    case Encoding::kUtf16Le: DecodeUtf16<false>(in, sink); return;
    case Encoding::kUtf16Be: DecodeUtf16<true>(in, sink); return;
  }
}

/// Counts the invalid sequences of one reading of the text, giving up once
/// they exceed `limit`: a reading worse than the best so far is out anyway.
class ErrorCountSink {
 public:
  static constexpr bool kCanStop = true;

  explicit ErrorCountSink(std::uint64_t limit) : limit_(limit) {}

  void Ascii(const unsigned char*, std::size_t) {}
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

  void Ascii(const unsigned char*, std::size_t count) { bits_ += 6 * count; }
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

struct Recognised {
  Encoding encoding;
  std::size_t bom_size = 0;
  bool clean = false;  // the text is valid in `encoding`
};

Recognised Recognise(std::string_view in) {
  if (in.starts_with("\xEF\xBB\xBF")) return {Encoding::kUtf8, 3};
  if (in.starts_with("\xFF\xFE")) return {Encoding::kUtf16Le, 2};
  if (in.starts_with("\xFE\xFF")) return {Encoding::kUtf16Be, 2};

  // Every reading agrees on the ASCII before the first high byte.
  const std::size_t first_high = AsciiRun(Begin(in), Begin(in) + in.size());
  if (first_high == in.size()) {
    return {HasJisEscape(in) ? Encoding::kIso2022Jp : Encoding::kAscii, 0, true};
  }
  const std::string_view rest = in.substr(first_high);

  // Fewest invalid sequences first. There is no shortcut for valid UTF-8: a
  // short CP932 word is valid UTF-8 often enough (a second-level kanji's lead
  // byte 0xE0-0xEA starts a three-byte sequence). For real UTF-8 text the
  // other readings meet an invalid sequence within the first characters and,
  // limited to UTF-8's count, stop there.
  // Counting the likely winner first, as its prefix suggests, lets the
  // others stop early, so that large text is read about once.
  constexpr Encoding kCandidates[] = {Encoding::kUtf8, Encoding::kCp932, Encoding::kEucJp};
  constexpr std::size_t kPrefixBytes = 65536;
  std::uint64_t prefix_errors[3];
  for (int i = 0; i < 3; ++i) {
    ErrorCountSink sink(UINT64_MAX);
    Decode(kCandidates[i], rest.substr(0, kPrefixBytes), sink);
    prefix_errors[i] = sink.errors();
  }
  // Fewest prefix errors first, ties kept in order; an insertion sort, as a
  // library sort would allocate for three elements on every call.
  int order[3] = {0, 1, 2};
  for (int i = 1; i < 3; ++i) {
    for (int j = i; j > 0 && prefix_errors[order[j]] < prefix_errors[order[j - 1]]; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  std::uint64_t errors[3];
  std::uint64_t fewest = UINT64_MAX;
  for (const int i : order) {
    if (rest.size() <= kPrefixBytes) {
      errors[i] = prefix_errors[i];
    } else {
      ErrorCountSink sink(fewest);
      Decode(kCandidates[i], rest, sink);
      errors[i] = sink.errors();
    }
    fewest = std::min(fewest, errors[i]);
  }

  // One reading with the fewest errors needs no rating.
  int with_fewest = 0;
  for (int i = 0; i < 3; ++i) with_fewest += errors[i] == fewest;
  if (with_fewest == 1) {
    for (int i = 0; i < 3; ++i) {
      if (errors[i] == fewest) return {kCandidates[i], 0, fewest == 0};
    }
  }

  // Among equals, the likeliest reading of the text's beginning; ties go in
  // the order above.
  constexpr std::size_t kRatedBytes = 16384;
  const std::string_view rated = rest.substr(0, kRatedBytes);
  int best = -1;
  std::uint64_t best_bits = 0;
  for (int i = 0; i < 3; ++i) {
    if (errors[i] != fewest) continue;
    UnlikelinessSink sink;
    Decode(kCandidates[i], rated, sink);
    if (best < 0 || sink.bits() < best_bits) {
      best = i;
      best_bits = sink.bits();
    }
  }
  return {kCandidates[best], 0, fewest == 0};
}

/// Makes every CR LF pair one LF in text handed over in pieces; a CR that
/// ends one piece waits to see the start of the next. In CP932 output a 0x0D
/// byte is always a CR: trail bytes start at 0x40.
class CrLfCollapser {
 public:
  explicit CrLfCollapser(const KanjiConverter::PieceSink& out) : out_(out) {}

  void Feed(std::string_view piece) {
    if (piece.empty()) return;
    if (held_cr_) {
      held_cr_ = false;
      if (piece.front() != '\n') out_("\r");
    }
    std::size_t start = 0;
    for (;;) {
      const void* found = std::memchr(piece.data() + start, '\r', piece.size() - start);
      if (found == nullptr) break;
      const std::size_t cr =
          static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
      if (cr + 1 == piece.size()) {
        if (cr > start) out_(piece.substr(start, cr - start));
        held_cr_ = true;
        return;
      }
      // Keep everything up to the CR, and the CR itself unless an LF follows.
      const std::size_t keep_end = piece[cr + 1] == '\n' ? cr : cr + 1;
      if (keep_end > start) out_(piece.substr(start, keep_end - start));
      start = cr + 1;
    }
    if (start < piece.size()) out_(piece.substr(start));
  }

  void Finish() {
    if (held_cr_) out_("\r");
    held_cr_ = false;
  }

 private:
  const KanjiConverter::PieceSink& out_;
  bool held_cr_ = false;
};

// Converted text is handed on in pieces of about this size.
constexpr std::size_t kPieceSize = 256 * 1024;

std::size_t PieceCapacity(std::size_t input_size) {
  return std::min(input_size + input_size / 2, kPieceSize);
}

}  // namespace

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
  const Recognised recognised = Recognise(in);
  const std::string_view text = in.substr(recognised.bom_size);
  if (output_ == KanjiOutput::kUtf8) {
    if (recognised.clean && (recognised.encoding == Encoding::kUtf8 ||
                             recognised.encoding == Encoding::kAscii)) {
      if (!text.empty()) out(text);
      return;
    }
    Utf8Sink sink(PieceCapacity(text.size()), out);
    Decode(recognised.encoding, text, sink);
    sink.Finish();
    return;
  }
  CrLfCollapser collapser(out);
  if (recognised.encoding == Encoding::kAscii) {
    collapser.Feed(text);
  } else {
    const PieceSink to_collapser = [&](std::string_view piece) {
      collapser.Feed(piece);
    };
    Cp932Sink sink(PieceCapacity(text.size()), to_collapser);
    Decode(recognised.encoding, text, sink);
    sink.Finish();
  }
  collapser.Finish();
}

std::string KanjiConverter::NkfConvert(std::string_view in) const {
  std::string result;
  // Room for the usual outcome, so the pieces are copied once.
  result.reserve(output_ == KanjiOutput::kUtf8 ? in.size() + in.size() / 2
                                               : in.size());
  NkfConvert(in, [&](std::string_view piece) { result.append(piece); });
  return result;
}

std::string Cp932ToUtf8(std::string_view sjis) {
  std::string result;
  result.reserve(sjis.size() + sjis.size() / 2);
  const KanjiConverter::PieceSink append = [&](std::string_view piece) {
    result.append(piece);
  };
  Utf8Sink sink(PieceCapacity(sjis.size()), append);
  DecodeCp932(sjis, sink);
  sink.Finish();
  return result;
}

EncodingRecogniser::EncodingRecogniser() = default;
EncodingRecogniser::~EncodingRecogniser() = default;

void EncodingRecogniser::Feed(std::string_view piece) { text_.append(piece); }

TextEncoding EncodingRecogniser::Finish() { return Recognise(text_).encoding; }

StreamConverter::StreamConverter(TextEncoding from, KanjiOutput to,
                                 KanjiConverter::PieceSink out)
    : from_(from), to_(to), out_(std::move(out)) {}

StreamConverter::~StreamConverter() = default;

void StreamConverter::Feed(std::string_view piece) { pending_.append(piece); }

void StreamConverter::Finish() {
  std::string_view text = pending_;
  if ((from_ == Encoding::kUtf8 && text.starts_with("\xEF\xBB\xBF"))) {
    text.remove_prefix(3);
  } else if ((from_ == Encoding::kUtf16Le && text.starts_with("\xFF\xFE")) ||
             (from_ == Encoding::kUtf16Be && text.starts_with("\xFE\xFF"))) {
    text.remove_prefix(2);
  }
  ErrorCountSink errors(UINT64_MAX);
  Decode(from_, text, errors);
  invalid_count_ = errors.errors();
  if (to_ == KanjiOutput::kUtf8) {
    Utf8Sink sink(PieceCapacity(text.size()), out_);
    Decode(from_, text, sink);
    sink.Finish();
  } else {
    CrLfCollapser collapser(out_);
    const KanjiConverter::PieceSink to_collapser = [&](std::string_view piece) {
      collapser.Feed(piece);
    };
    Cp932Sink sink(PieceCapacity(text.size()), to_collapser);
    Decode(from_, text, sink);
    sink.Finish();
    collapser.Finish();
  }
  pending_.clear();
}

bool IsValidIn(TextEncoding encoding, std::string_view text) {
  ErrorCountSink sink(0);
  Decode(encoding, text, sink);
  return sink.errors() == 0;
}

std::string ConvertToUtf8(TextEncoding from, std::string_view text) {
  std::string result;
  StreamConverter converter(from, KanjiOutput::kUtf8,
                            [&](std::string_view piece) { result.append(piece); });
  converter.Feed(text);
  converter.Finish();
  return result;
}

}  // namespace toshokan

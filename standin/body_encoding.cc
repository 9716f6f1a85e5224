#include "body_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "../src/base/run_error.h"

namespace toshokan::standin {

namespace {

/// Owns one iconv conversion descriptor.
class Converter {
 public:
  explicit Converter(const std::string& to)
      : cd_(iconv_open(to.c_str(), "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw RunError(kExitUsage,
                     "this system's iconv cannot convert UTF-8 to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

/// Reads one UTF-8 character; returns its length, or 0 when the bytes do not
/// start a well-formed character.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t left,
                       char32_t& code_point) {
  if (left == 0) return 0;
  unsigned char lead = p[0];
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  code_point = value;
  return length;
}

/// The converted text grows in this buffer; `used` bytes of it are filled.
struct Output {
  std::string bytes;
  std::size_t used = 0;

  void Reserve(std::size_t more) {
    if (bytes.size() - used < more) {
      bytes.resize(std::max(bytes.size() * 2, used + more));
    }
  }
  void Grow() { bytes.resize(bytes.size() * 2 + 64); }
};

/// Lets a stateful encoding (ISO-2022-JP) shift back to ASCII, so that what
/// follows may be written as plain ASCII bytes.
void ResetShiftState(iconv_t cd, Output& out) {
  for (;;) {
    out.Reserve(16);
    char* next = out.bytes.data() + out.used;
    std::size_t room = out.bytes.size() - out.used;
    std::size_t rc = iconv(cd, nullptr, nullptr, &next, &room);
    out.used = next - out.bytes.data();
    if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) return;
    out.Grow();
  }
}

}  // namespace

std::optional<BodyEncoding> FindBodyEncoding(std::string_view option) {
  std::string lower(option);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (lower == "utf-8") return BodyEncoding{"UTF-8", ""};
  if (lower == "euc-jp") return BodyEncoding{"EUC-JP", "EUC-JP"};
  // Shift_JIS means code page 932 throughout the project, extensions kept.
  if (lower == "shift_jis") return BodyEncoding{"Shift_JIS", "CP932"};
  if (lower == "iso-2022-jp") return BodyEncoding{"ISO-2022-JP", "ISO-2022-JP"};
  return std::nullopt;
}

std::string EncodeBody(const std::string& utf8, const BodyEncoding& encoding) {
  if (encoding.iconv_name.empty()) return utf8;
  Converter converter(encoding.iconv_name);
  iconv_t cd = converter.get();

  Output out;
  out.bytes.resize(utf8.size() + utf8.size() / 2 + 64);
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  while (in_left > 0) {
    char* next = out.bytes.data() + out.used;
    std::size_t room = out.bytes.size() - out.used;
    std::size_t rc = iconv(cd, &in, &in_left, &next, &room);
    out.used = next - out.bytes.data();
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) {
      out.Grow();
      continue;
    }
    // EILSEQ or EINVAL: the next character has no form in the target, or the
    // bytes are not UTF-8 at all. Either way it is written as a reference.
    ResetShiftState(cd, out);
    char32_t code_point = 0xFFFD;
    std::size_t length = DecodeUtf8(reinterpret_cast<unsigned char*>(in),
                                    in_left, code_point);
    if (length == 0) {
      code_point = 0xFFFD;
      length = 1;
    }
    std::array<char, 16> reference;
    int written = std::snprintf(reference.data(), reference.size(), "&#x%04X;",
                                static_cast<unsigned>(code_point));
    out.Reserve(written);
    std::copy_n(reference.data(), written, out.bytes.data() + out.used);
    out.used += written;
    in += length;
    in_left -= length;
  }
  ResetShiftState(cd, out);
  out.bytes.resize(out.used);
  return std::move(out.bytes);
}

}  // namespace toshokan::standin

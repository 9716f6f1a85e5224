#include "encoding/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/run_error.h"

namespace toshokan {
namespace {

/// One iconv conversion descriptor, closed on scope exit.
class IconvHandle {
 public:
  /// An unusable handle (ok() false) when the C library lacks either side.
  IconvHandle(const char* to, const char* from)
      : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  /// Converts exactly the `size` bytes at `in` as one character; returns the
  /// number of output bytes, or 0 when they are not exactly one character.
  std::size_t ConvertOne(const unsigned char* in, std::size_t size,
                         unsigned char* out, std::size_t capacity) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
    char* in_ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = size;
    std::size_t out_left = capacity;
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) ==
            static_cast<std::size_t>(-1) ||
        in_left != 0) {
      return 0;
    }
    return capacity - out_left;
  }

 private:
  iconv_t cd_;
};

bool IsLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

}  // namespace

std::vector<char16_t> LoadCp932DoubleByteTable() {
  IconvHandle cd("UTF-16LE", "CP932");
  if (!cd.ok()) {
    throw RunError(kExitUsage,
                   std::string("cannot load the Shift_JIS (code page 932) "
                               "table: iconv has no CP932 converter (") +
                       std::strerror(errno) +
                       "); install the C library's gconv modules");
  }
  std::vector<char16_t> table(kCp932TableSize);
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrailByte(trail)) continue;
      const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      unsigned char unit[4];
      if (cd.ConvertOne(pair, 2, unit, sizeof unit) == 2) {
        table[(lead << 8) | trail] = static_cast<char16_t>(unit[0] | unit[1] << 8);
      }
    }
  }
  return table;
}

std::vector<char32_t> LoadJisX0212Table() {
  std::vector<char32_t> table(kJisX0212TableSize);
  IconvHandle cd("UTF-32LE", "EUC-JP");
  if (!cd.ok()) return table;  // JIS X 0212 is optional: its text becomes U+FFFD
  for (int row = 0; row < 94; ++row) {
    for (int cell = 0; cell < 94; ++cell) {
      const unsigned char code[3] = {0x8F, static_cast<unsigned char>(0xA1 + row),
                                     static_cast<unsigned char>(0xA1 + cell)};
      unsigned char out[8];
      if (cd.ConvertOne(code, 3, out, sizeof out) == 4) {
        table[row * 94 + cell] = static_cast<char32_t>(
            out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24);
      }
    }
  }
  return table;
}

}  // namespace toshokan

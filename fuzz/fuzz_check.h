#ifndef TOSHOKAN_FUZZ_FUZZ_CHECK_H_
#define TOSHOKAN_FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/console.h"
#include "encoding/kanji_converter.h"

namespace toshokan::fuzz {

/// Stops the run with `what` when a property does not hold, so that libFuzzer
/// keeps the input as a crash.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline std::string_view AsText(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// A console whose output is collected in `*out`.
inline Console StringConsole(ConsoleEncoding encoding, std::string* out) {
  return Console(
      encoding, [out](std::string_view bytes) { out->append(bytes); },
      Cp932ToUtf8);
}

/// Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned b0 = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (b0 < 0x80) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned b = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace toshokan::fuzz

#endif  // TOSHOKAN_FUZZ_FUZZ_CHECK_H_

#ifndef TOSHOKAN_ENCODING_TEST_TEXT_H_
#define TOSHOKAN_ENCODING_TEST_TEXT_H_

// Texts for the converter's tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/kanji_converter.h"

namespace toshokan::test_text {

/// Bytes from hex pairs; spaces are for the reader.
inline std::string Hex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  return bytes;
}

inline std::string Convert(std::string_view option, std::string_view in) {
  KanjiConverter converter;
  EXPECT_TRUE(converter.SetNkfOption(option));
  return converter.NkfConvert(in);
}

inline std::string ToShiftJis(std::string_view in) { return Convert("-s -d", in); }
inline std::string ToUtf8(std::string_view in) { return Convert("-w80", in); }

/// `ascii` in UTF-16, each character a unit.
inline std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string units;
  for (const char c : ascii) {
    units += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return units;
}

// "千葉県の図書館 ①㈱髙 〜‖−¢£¬— ～ ＡＢＣ ｶﾅ\n": kanji, kana, the NEC and IBM
// extensions, the JIS-style code points, full-width and half-width forms.
inline const std::string kSampleCp932 = Hex(
    "90e7 9774 8ca7 82cc 907d 8f91 8ad9 20 8740 878a fbfc 20"
    "8160 8161 817c 8191 8192 81ca 815c 20 8160 20 8260 8261 8262 20 b6 c5 0a");

}  // namespace toshokan::test_text

#endif  // TOSHOKAN_ENCODING_TEST_TEXT_H_

/*
 * Turns a search word into percent-encoded UTF-8, using the system's encoding where the word is
 * valid in it and recognition elsewhere.
 */
#include "encoding/search_word.h"

#include "encoding/kanji_converter.h"

namespace toshokan {

std::string EncodeSearchWord(std::string_view word,
                             std::optional<TextEncoding> system_encoding) {
  std::string utf8;
  // "café" in UTF-8 is also valid EUC-JP and would be rated as that, so a system encoding that
  // fits goes first.
  if (system_encoding && IsValidIn(*system_encoding, word)) {
    utf8 = ConvertToUtf8(*system_encoding, word);
  } else {
    KanjiConverter converter;
    converter.SetNkfOption("-w80");
    utf8 = converter.NkfConvert(word);
  }

  // The service takes every byte escaped, even those a URL would allow.
  std::string encoded;
  encoded.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += "0123456789abcdef"[byte >> 4];
    encoded += "0123456789abcdef"[byte & 0xF];
  }
  return encoded;
}

}  // namespace toshokan

#ifndef TOSHOKAN_ENCODING_DECLARATION_H_
#define TOSHOKAN_ENCODING_DECLARATION_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "encoding/text_encoding.h"

namespace toshokan::kanji {

// The start of a text: a byte-order mark, or an XML declaration whose
// encoding pseudo-attribute names one of the encodings read here.

using Encoding = TextEncoding;

/// What the start of a text says of its encoding.
struct Prologue {
  std::optional<Encoding> bom;
  std::size_t bom_size = 0;
  std::optional<Encoding> declared;
};

/// `start`: the text's first `prologue` bytes (all of it when shorter).
Prologue ReadPrologue(std::string_view start);

/// How long the byte-order mark of `encoding` is (0: it has none).
std::size_t BomSizeFor(Encoding encoding);

/// True when `bytes` are the byte-order mark of `encoding`.
bool IsBomOf(Encoding encoding, std::string_view bytes);

}  // namespace toshokan::kanji

#endif  // TOSHOKAN_ENCODING_DECLARATION_H_

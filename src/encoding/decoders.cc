/*
 * Finds ISO-2022-JP escapes in a text, and tracks across pieces where the first zero byte and zero
 * UTF-16 unit lie, as offsets from the start of everything fed.
 */
#include "encoding/decoders.h"

namespace toshokan::kanji {

bool HasJisEscape(std::string_view in) {
  for (std::size_t at = in.find('\x1B'); at != std::string_view::npos;
       at = in.find('\x1B', at + 1)) {
    if (MatchJisEscape(in.substr(at)) != nullptr) return true;
  }
  return false;
}

void NulTracker::Feed(std::string_view piece) {
  if (!zero_byte_) {
    if (const void* zero = std::memchr(piece.data(), 0, piece.size())) {
      zero_byte_ = seen_ + static_cast<std::uint64_t>(
                               static_cast<const char*>(zero) - piece.data());
    }
  }
  // A zero unit holds a zero byte, so it is looked for only from the
  // first one on.
  if (zero_byte_ && !zero_unit_ && !piece.empty()) {
    // Units start at even offsets of the whole text. With seen_ at 5, piece[0] ends the unit begun
    // at 4, and whole units follow from piece[1].
    std::size_t i = seen_ % 2;
    if (i == 1 && last_byte_zero_ && piece[0] == '\0') zero_unit_ = seen_ - 1;
    for (; !zero_unit_ && i + 1 < piece.size(); i += 2) {
      if (piece[i] == '\0' && piece[i + 1] == '\0') zero_unit_ = seen_ + i;
    }
  }
  if (!piece.empty()) last_byte_zero_ = piece.back() == '\0';
  seen_ += piece.size();
}

std::optional<std::uint64_t> NulTracker::For(Encoding encoding) const {
  return IsUtf16(encoding) ? zero_unit_ : zero_byte_;
}

}  // namespace toshokan::kanji

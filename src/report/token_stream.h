#ifndef TOSHOKAN_REPORT_TOKEN_STREAM_H_
#define TOSHOKAN_REPORT_TOKEN_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "retrieval/answers/tokenizer.h"

namespace toshokan {

/// Hands out the next bytes of a text: up to `capacity` into `buffer`,
/// returning how many; 0 only at the end.
using TextSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

/// Cuts a text into tokens at runs of separator characters, as Tokenizer
/// does, while the text is read in pieces: a stored answer of any size
/// passes through a few pieces of memory. What it keeps is the token being
/// cut, however long, and the text from a held place on, so that a reader
/// looking ahead can go back there. The text ends at its first NUL byte.
class TokenStream {
 public:
  static constexpr std::size_t kPieceSize = 256 * 1024;

  /// Over a text in memory, used where it is.
  TokenStream(std::string_view text, std::string_view separators);
  /// Over the text `source` hands out, read up to `piece_size` bytes at a
  /// time. What the source throws comes through as it is.
  TokenStream(TextSource source, std::string_view separators,
              std::size_t piece_size = kPieceSize);

  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  /// The next token, valid until the next call; false at the end.
  bool Next(std::string_view* token);

  /// Where the next token is looked for. The text from there on is kept
  /// until Rewind() goes back to it or Release() lets it go.
  std::uint64_t Hold();
  /// Back to the place Hold() returned.
  void Rewind(std::uint64_t held);
  void Release() { held_.reset(); }

 private:
  void ReadMore();

  TextSource source_;
  std::string separators_;
  std::size_t piece_size_ = kPieceSize;
  std::string buffer_;        // the pieces at hand, when read from a source
  std::string_view window_;   // the text at hand
  std::uint64_t window_start_ = 0;  // the place of window_'s first byte
  std::size_t pos_ = 0;       // in window_
  bool ended_ = false;        // window_ reaches the end of the text
  std::optional<std::uint64_t> held_;
  Tokenizer tokenizer_;       // over window_
};

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_TOKEN_STREAM_H_

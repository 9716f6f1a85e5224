#ifndef TOSHOKAN_RETRIEVAL_TOKENIZER_H_
#define TOSHOKAN_RETRIEVAL_TOKENIZER_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace toshokan {

/// Cuts text into tokens at runs of separator characters, the way strtok
/// does, but without touching the text. A table lookup per byte: the answers
/// run to many megabytes.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::string_view separators) : text_(text) {
    for (char c : separators) separator_[static_cast<unsigned char>(c)] = true;
  }

  /// The next token, or false at the end.
  bool Next(std::string_view* token) {
    const std::size_t size = text_.size();
    std::size_t begin = pos_;
    while (begin < size && IsSeparator(text_[begin])) ++begin;
    if (begin == size) {
      pos_ = size;
      return false;
    }
    std::size_t end = begin + 1;
    while (end < size && !IsSeparator(text_[end])) ++end;
    *token = text_.substr(begin, end - begin);
    pos_ = end;
    return true;
  }

  /// Where the next token is looked for; Rewind() goes back there.
  std::size_t position() const { return pos_; }
  void Rewind(std::size_t position) { pos_ = position; }

  bool IsSeparator(char c) const {
    return separator_[static_cast<unsigned char>(c)];
  }

 private:
  std::string_view text_;
  std::array<bool, 256> separator_{};
  std::size_t pos_ = 0;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_TOKENIZER_H_

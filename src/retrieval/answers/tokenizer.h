#ifndef TOSHOKAN_RETRIEVAL_ANSWERS_TOKENIZER_H_
#define TOSHOKAN_RETRIEVAL_ANSWERS_TOKENIZER_H_

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace toshokan {

/// Cuts text into tokens at runs of separator characters, the way strtok
/// does, but without touching the text. The answers run to many megabytes,
/// so the end of a token is looked for sixteen bytes at a time where the
/// processor allows, else with a table lookup per byte.
class Tokenizer {
 public:
  /// At most four separators.
  Tokenizer(std::string_view text, std::string_view separators) : text_(text) {
    for (char c : separators) separator_[static_cast<unsigned char>(c)] = true;
#if defined(__SSE2__)
    for (std::size_t i = 0; i < 4; ++i) {
      // Unused places repeat the first separator.
      char c = separators.empty() ? '\0' : separators[i < separators.size() ? i : 0];
      sets_[i] = _mm_set1_epi8(c);
    }
    vector_search_ = !separators.empty() && separators.size() <= 4;
#endif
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
    std::size_t end = FindSeparator(begin + 1);
    *token = text_.substr(begin, end - begin);
    pos_ = end;
    return true;
  }

  /// The place of the first separator at or after `from`, or the text's
  /// size when there is none.
  std::size_t FindSeparator(std::size_t from) const {
    const char* data = text_.data();
    const std::size_t size = text_.size();
#if defined(__SSE2__)
    if (vector_search_) {
      while (from + 16 <= size) {
        const __m128i chunk =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, sets_[0]),
                         _mm_cmpeq_epi8(chunk, sets_[1])),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, sets_[2]),
                         _mm_cmpeq_epi8(chunk, sets_[3])));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
        from += 16;
      }
    }
#endif
    while (from < size && !IsSeparator(data[from])) ++from;
    return from;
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
#if defined(__SSE2__)
  __m128i sets_[4];
  bool vector_search_ = false;
#endif
  std::size_t pos_ = 0;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_TOKENIZER_H_

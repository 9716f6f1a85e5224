/*
 * Cuts tokens out of a window that slides over the text: Next skips separators, looks for the
 * token's end and calls ReadMore when the window runs out first. Held places count from the start
 * of the text while pos_ counts within the window, so a place stays valid when the window slides.
 * A text in memory is its own window and is never refilled.
 */
#include "report/token_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace toshokan {

// The caller's text is not copied and must outlive the stream.
TokenStream::TokenStream(std::string_view text, std::string_view separators)
    : separators_(separators),
      window_(text.substr(0, text.find('\0'))),
      ended_(true),
      tokenizer_(window_, separators_) {}

// A piece size of 0 is raised to 1, since a read of no bytes would look like the end of the text.
TokenStream::TokenStream(TextSource source, std::string_view separators,
                         std::size_t piece_size)
    : source_(std::move(source)),
      separators_(separators),
      piece_size_(std::max<std::size_t>(piece_size, 1)),
      tokenizer_(window_, separators_) {}

bool TokenStream::Next(std::string_view* token) {
  for (;;) {
    while (pos_ < window_.size() && tokenizer_.IsSeparator(window_[pos_])) ++pos_;
    if (pos_ < window_.size()) break;
    if (ended_) return false;
    ReadMore();
  }
  std::size_t from = pos_ + 1;
  for (;;) {
    const std::size_t end = tokenizer_.FindSeparator(from);
    // A token that touches the window's end may continue: with "ab" at hand and "c " to come, the
    // token is "abc".
    if (end < window_.size() || ended_) {
      *token = window_.substr(pos_, end - pos_);
      pos_ = end;
      return true;
    }
    // The token goes on in the text still to come; what was searched is
    // not searched again.
    const std::size_t searched = end - pos_;
    // ReadMore may shift pos_, so the searched length is kept relative to the token's start.
    ReadMore();
    from = pos_ + searched;
  }
}

std::uint64_t TokenStream::Hold() {
  held_ = window_start_ + pos_;
  return *held_;
}

// The place must still be held, or its text may already have been dropped.
void TokenStream::Rewind(std::uint64_t held) {
  pos_ = static_cast<std::size_t>(held - window_start_);
  held_.reset();
}

void TokenStream::ReadMore() {
  // Everything before the token being cut, or before the held place, is
  // done with.
  std::uint64_t keep_from = window_start_ + pos_;
  if (held_) keep_from = std::min(keep_from, *held_);
  const std::size_t drop = static_cast<std::size_t>(keep_from - window_start_);
  const std::size_t kept = window_.size() - drop;
  if (kept > 0 && drop > 0) std::memmove(buffer_.data(), buffer_.data() + drop, kept);
  window_start_ = keep_from;
  pos_ -= drop;
  if (buffer_.size() < kept + piece_size_) {
    buffer_.resize(std::max(buffer_.size() * 2, kept + piece_size_));
  }
  std::size_t got = source_(buffer_.data() + kept, piece_size_);
  if (got == 0) {
    ended_ = true;
  } else if (const void* nul = std::memchr(buffer_.data() + kept, '\0', got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(nul) - (buffer_.data() + kept));
    ended_ = true;
  }
  window_ = std::string_view(buffer_.data(), kept + got);
  // The buffer may have moved or grown, so the window and the tokenizer over it are rebuilt after
  // each read.
  tokenizer_ = Tokenizer(window_, separators_);
}

}  // namespace toshokan

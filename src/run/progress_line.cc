#include "run/progress_line.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/messages.h"

namespace toshokan {
namespace {

// The length of the UTF-8 character at `text[at]` and its code point; a
// byte that starts no whole character is one of its own.
std::size_t NextCharacter(std::string_view text, std::size_t at, std::uint32_t& code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
                                     : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) length = 1;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      code = lead;
      return 1;
    }
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

// The line's text is the program's own: kana, kanji, full-width forms and
// their punctuation take two columns, all else one.
std::size_t ColumnsOfCharacter(std::uint32_t code) {
  const bool wide = (code >= 0x1100 && code <= 0x115F) ||
                    (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
                    (code >= 0xAC00 && code <= 0xD7A3) ||
                    (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) ||
                    (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6) ||
                    (code >= 0x20000 && code <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

std::size_t ColumnsOf(std::string_view utf8) {
  std::size_t columns = 0;
  std::uint32_t code = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    at += NextCharacter(utf8, at, code);
    columns += ColumnsOfCharacter(code);
  }
  return columns;
}

std::string CutToColumns(std::string_view utf8, std::size_t columns) {
  std::size_t used = 0;
  std::size_t at = 0;
  std::uint32_t code = 0;
  while (at < utf8.size()) {
    const std::size_t length = NextCharacter(utf8, at, code);
    const std::size_t next = used + ColumnsOfCharacter(code);
    if (next > columns) break;
    used = next;
    at += length;
  }
  return std::string(utf8.substr(0, at));
}

ProgressLine::ProgressLine(bool enabled, Writer err,
                           std::function<int()> columns)
    : enabled_(enabled), err_(std::move(err)), columns_(std::move(columns)),
      start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show() {
  if (!enabled_) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start_)
                     .count();
  const std::string polls = std::to_string(polls_);
  const std::string time = std::to_string(seconds);
  const unsigned long count = static_cast<unsigned long>(polls_);
  if (books_ > 0) {
    // TRANSLATORS: %1$s of the %2$s books of a reading list are checked;
    // %3$s polls so far, %4$s seconds since the check began.
    Show(Format(P_("checking lending status... %1$s of %2$s books done, %3$s poll, %4$s s",
                   "checking lending status... %1$s of %2$s books done, %3$s polls, %4$s s",
                   count),
                {std::to_string(books_done_), std::to_string(books_), polls, time}));
  } else {
    // TRANSLATORS: %1$s polls so far, %2$s seconds since the check began.
    Show(Format(P_("checking lending status... %1$s poll, %2$s s",
                   "checking lending status... %1$s polls, %2$s s", count),
                {polls, time}));
  }
}

void ProgressLine::Show(std::string text) {
  if (!enabled_) return;
  // The last column stays free: a console that wraps on reaching it would
  // move the cursor to the next line.
  int columns = columns_ ? columns_() : 0;
  if (columns > 0) text = CutToColumns(text, static_cast<std::size_t>(columns - 1));
  if (text.empty()) return;
  const std::size_t width = ColumnsOf(text);
  std::string line = "\r" + text;
  if (shown_length_ > width) line.append(shown_length_ - width, ' ');
  line += '\r';
  err_(line);
  shown_length_ = std::max(shown_length_, width);
}

void ProgressLine::Clear() {
  if (shown_length_ == 0) return;
  std::string blank(shown_length_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  err_(blank);
  shown_length_ = 0;
}

void ProgressWaiter::Wait(long milliseconds) {
  while (milliseconds > 0) {
    long slice = std::min(milliseconds, 1000L);
    inner_.Wait(slice);
    milliseconds -= slice;
    if (milliseconds > 0) {
      line_.Show();
    } else {
      line_.Clear();
    }
  }
}

}  // namespace toshokan

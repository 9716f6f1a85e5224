/*
 * Draws a one-line status that overwrites itself and can be blanked again. Both forms of Show end
 * in one write through err_, and shown_length_ carries the covered width on to the next Show and
 * to Clear. ProgressWaiter cuts a wait into slices and redraws between them.
 */
#include "run/progress_line.h"

#include <algorithm>
#include <utility>

namespace toshokan {

ProgressLine::ProgressLine(bool enabled, Writer err,
                           std::function<int()> columns)
    : enabled_(enabled), err_(std::move(err)), columns_(std::move(columns)),
      start_(std::chrono::steady_clock::now()) {}

// This may call err_, so whatever the writer refers to must outlive the object.
ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show() {
  if (!enabled_) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start_)
                     .count();
  std::string text = "checking lending status... ";
  if (books_ > 0) {
    text += std::to_string(books_done_) + " of " + std::to_string(books_) +
            " books done, ";
  }
  text += std::to_string(polls_) + (polls_ == 1 ? " poll, " : " polls, ") +
          std::to_string(seconds) + " s";
  Show(std::move(text));
}

void ProgressLine::Show(std::string text) {
  if (!enabled_) return;
  // The last column stays free: a console that wraps on reaching it would
  // move the cursor to the next line.
  int columns = columns_ ? columns_() : 0;
  if (columns > 0) {
    text.resize(std::min(text.size(), static_cast<std::size_t>(columns - 1)));
  }
  if (text.empty()) return;
  std::string line = "\r" + text;
  // Spaces cover the rest of a longer earlier line: 20 columns drawn over 39 need 19 of them.
  if (shown_length_ > text.size()) line.append(shown_length_ - text.size(), ' ');
  line += '\r';
  err_(line);
  shown_length_ = std::max(shown_length_, text.size());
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
    // A wait of 2500 ms runs as 1000, 1000 and 500, with a redraw after the first two and a clear
    // after the last.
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

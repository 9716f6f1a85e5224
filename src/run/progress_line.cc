#include "run/progress_line.h"

#include <algorithm>
#include <utility>

#include "base/messages.h"
#include "report/display_width.h"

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
  if (columns > 0) {
    text = std::string(StartWithin(text, static_cast<std::size_t>(columns - 1)));
  }
  if (text.empty()) return;
  const std::size_t width = DisplayWidth(text);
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

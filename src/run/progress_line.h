#ifndef TOSHOKAN_RUN_PROGRESS_LINE_H_
#define TOSHOKAN_RUN_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/wait.h"

namespace toshokan {

/// The poll progress line on stderr, redrawn in place and erased at the end.
/// It is drawn with carriage returns and spaces only: a terminal, a Windows
/// console with or without escape-sequence support, every one shows it
/// alike.
class ProgressLine {
 public:
  using Writer = std::function<void(std::string_view)>;

  /// `columns` gives the terminal's width (0 or empty: not known); the line
  /// is cut short of it, so it never wraps and the carriage return always
  /// finds its start.
  ProgressLine(bool enabled, Writer err, std::function<int()> columns = {});
  ~ProgressLine();

  void CountPoll() { ++polls_; }
  /// A reading list's run also shows how many of its books are done.
  void CountBooks(std::size_t done, std::size_t total) {
    books_done_ = done;
    books_ = total;
  }
  /// Draws the line over the last one; the cursor is left at its start.
  void Show();
  /// The same with a text of the caller's instead of the poll count.
  void Show(std::string text);
  /// Blanks what the line left, so other output starts on a clean line.
  void Clear();

 private:
  bool enabled_;
  Writer err_;
  std::function<int()> columns_;
  std::chrono::steady_clock::time_point start_;
  int polls_ = 0;
  std::size_t books_done_ = 0;
  std::size_t books_ = 0;  // 0: no count of books shown
  std::size_t shown_length_ = 0;  // columns the drawn line covers
};

/// Redraws the progress line after every second of a wait, so the count of
/// seconds moves while nothing else does, and takes it away when the wait
/// ends: the poll's own lines follow on stdout, maybe on the same terminal.
class ProgressWaiter : public Waiter {
 public:
  ProgressWaiter(Waiter& inner, ProgressLine& line)
      : inner_(inner), line_(line) {}

  void Wait(long milliseconds) override;

 private:
  Waiter& inner_;
  ProgressLine& line_;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_PROGRESS_LINE_H_

#ifndef TOSHOKAN_BASE_FILE_POSIX_H_
#define TOSHOKAN_BASE_FILE_POSIX_H_

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>

namespace toshokan {

/// Whether a Descriptor closes its file at the end.
enum class Ownership { kOwned, kBorrowed };

/// A file descriptor, closed at the end when it is owned (not stdin's).
class Descriptor {
 public:
  explicit Descriptor(int fd, Ownership ownership = Ownership::kOwned)
      : fd_(fd), owned_(ownership == Ownership::kOwned) {}
  ~Descriptor() {
    if (owned_ && fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

/// Reads `fd` to its end, but no more than `limit` bytes: a caller that asks
/// for one byte past its own limit tells a file that is too large without
/// reading an endless stream to its end. A read that a signal cut short
/// goes on unless it was Ctrl-C (RunError(kExitInterrupted)). Returns
/// nothing, with `errno` set, when a read fails.
std::optional<std::string> ReadAtMost(int fd, std::size_t limit);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_FILE_POSIX_H_

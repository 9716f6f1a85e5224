#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/interrupt.h"
#include "base/run_error.h"
#include "cli/reading_list.h"

namespace toshokan {
namespace {

class Descriptor {
 public:
  Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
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

}  // namespace

std::string ReadReadingListBytes(const std::string& path, const std::string& what) {
  auto cannot_read = [&](const std::string& cause) {
    return RunError(kExitLocalFile, "cannot read " + what + ": " + cause);
  };
  // A FIFO or a process substitution is a list too; only a folder is not.
  // Opening a FIFO waits for its writer, and a signal ends that wait as it
  // ends every other.
  int fd = STDIN_FILENO;
  if (path != "-") {
    do {
      ThrowIfInterrupted();
      fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  Descriptor file(fd, path != "-");
  if (file.get() < 0) throw cannot_read(std::strerror(errno));
  struct stat info = {};
  if (fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw cannot_read("it is a folder");
  }
  // One byte past the limit tells a list that is too large, without reading
  // an endless stream to its end.
  std::string bytes(kReadingListMaxBytes + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    ssize_t count = read(file.get(), bytes.data() + length, bytes.size() - length);
    if (count < 0) {
      if (errno == EINTR) {
        ThrowIfInterrupted();
        continue;
      }
      throw cannot_read(std::strerror(errno));
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  ThrowIfInterrupted();
  if (length > kReadingListMaxBytes) {
    throw RunError(kExitUsage, what + " is larger than 4 MiB");
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace toshokan

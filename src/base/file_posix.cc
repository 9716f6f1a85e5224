/*
 * Reads a descriptor into a buffer allocated at the full `limit`, then trims it to the bytes that
 * came.
 */
#include "base/file_posix.h"

#include <cerrno>

#include "base/interrupt.h"

namespace toshokan {

std::optional<std::string> ReadAtMost(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    ssize_t count = read(fd, bytes.data() + length, bytes.size() - length);
    if (count < 0) {
      if (errno == EINTR) {
        ThrowIfInterrupted();
        continue;
      }
      return std::nullopt;
    }
    // A short count is not the end; only zero is.
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace toshokan

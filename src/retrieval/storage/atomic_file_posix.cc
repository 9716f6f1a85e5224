#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "retrieval/storage/atomic_file.h"

namespace toshokan {

std::uint64_t SystemRandom() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  // Only a kernel older than getrandom() gets here.
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::FILE* CreateNewFile(const std::string& path, AtomicFile::Mode,
                         bool* name_taken, std::string* error) {
  // O_EXCL refuses any existing name, a link included, dangling or not;
  // O_NOFOLLOW says the same twice.
  int fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                0666);
  if (fd < 0) {
    int cause = errno;
    *name_taken = cause == EEXIST;
    *error = std::strerror(cause);
    return nullptr;
  }
  // POSIX has one line end: text and binary are the same bytes.
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    int cause = errno;
    close(fd);
    unlink(path.c_str());
    *name_taken = false;
    *error = std::strerror(cause);
  }
  return file;
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

}  // namespace toshokan

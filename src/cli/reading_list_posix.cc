#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_posix.h"
#include "base/interrupt.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "cli/reading_list.h"

namespace toshokan {

std::string ReadReadingListBytes(const std::string& path, const std::string& what) {
  auto cannot_read = [&](const std::string& cause) {
    // TRANSLATORS: the reading list ("the reading list FILE"), the reason.
    return RunError(kExitLocalFile, Format(_("cannot read %s: %s"), {what, cause}));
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
  Descriptor file(fd, path == "-" ? Ownership::kBorrowed : Ownership::kOwned);
  if (file.get() < 0) throw cannot_read(std::strerror(errno));
  struct stat info = {};
  if (fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw cannot_read(_("it is a folder"));
  }
  // One byte past the limit tells a list that is too large, without reading
  // an endless stream to its end.
  std::optional<std::string> bytes = ReadAtMost(file.get(), kReadingListMaxBytes + 1);
  if (!bytes) throw cannot_read(std::strerror(errno));
  ThrowIfInterrupted();
  if (bytes->size() > kReadingListMaxBytes) {
    // TRANSLATORS: the reading list ("the reading list FILE").
    throw RunError(kExitUsage, Format(_("%s is larger than 4 MiB"), {what}));
  }
  return std::move(*bytes);
}

}  // namespace toshokan

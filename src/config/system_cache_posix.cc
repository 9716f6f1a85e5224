#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/system_cache.h"

namespace toshokan {

std::string SystemCacheFilePath(const EnvironmentLookup& env) {
  // A relative one would put the cache wherever the run is started; the
  // XDG rules say to ignore it.
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && xdg->starts_with('/')) {
    return *xdg + "/toshokan/systems";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return *home + "/.cache/toshokan/systems";
  }
  return {};
}

std::optional<std::string> ReadCacheFile(const std::string& path,
                                         std::size_t limit) {
  // O_NONBLOCK: a FIFO planted at the name never holds the run up.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info = {};
  std::optional<std::string> text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= limit) {
    std::string bytes(limit + 1, '\0');
    std::size_t length = 0;
    bool failed = false;
    while (length < bytes.size()) {
      ssize_t count = read(fd, bytes.data() + length, bytes.size() - length);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) failed = true;
      if (count <= 0) break;
      length += static_cast<std::size_t>(count);
    }
    if (!failed && length <= limit) {
      bytes.resize(length);
      text = std::move(bytes);
    }
  }
  close(fd);
  return text;
}

bool MakeCacheFolder(const std::string& path) {
  if (path.empty()) return false;
  struct stat info = {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !MakeCacheFolder(path.substr(0, slash))) {
    return false;
  }
  // Only the user's, as the XDG rules ask of the folders they make.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace toshokan

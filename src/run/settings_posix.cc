#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/run_error.h"
#include "retrieval/http/client_message.h"
#include "run/settings.h"

namespace toshokan {
namespace {

[[noreturn]] void ConfigFileError(const std::string& path, const std::string& problem) {
  throw RunError(kExitUsage, "config file " + PathForMessage(path) + ": " + problem);
}

// What a file that is not a regular one is, for the message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

void CheckIsSmallRegularFile(const std::string& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    ConfigFileError(path, std::string("must be a regular file, not ") + KindOf(info.st_mode) +
                              " (set TOSHOKAN_CONFIG to a file's path)");
  }
  if (static_cast<unsigned long long>(info.st_size) > kMaxConfigFileBytes) {
    ConfigFileError(path, "is larger than 64 KiB (" + std::to_string(info.st_size) + " bytes)");
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string DefaultConfigFilePath(const EnvironmentLookup& env) {
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return *xdg + "/toshokan/config";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return *home + "/.config/toshokan/config";
  }
  return {};
}

std::optional<std::string> ReadConfigFile(const std::string& path) {
  // A look before opening keeps a device from seeing an open at all; the
  // look at the opened file is the one that counts, should the name have
  // changed in between. O_NONBLOCK: opening a FIFO never waits for a writer.
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    ConfigFileError(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  CheckIsSmallRegularFile(path, info);
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ConfigFileError(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  if (fstat(file.get(), &info) != 0) {
    ConfigFileError(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  CheckIsSmallRegularFile(path, info);
  // One byte more than allowed tells a file that grew since.
  std::string text(kMaxConfigFileBytes + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    ssize_t count = read(file.get(), text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ConfigFileError(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  if (length > kMaxConfigFileBytes) ConfigFileError(path, "is larger than 64 KiB");
  text.resize(length);
  return text;
}

std::string PathForMessage(const std::string& path) { return PrintableText(path); }

}  // namespace toshokan

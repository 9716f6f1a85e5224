#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_posix.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "retrieval/http/client_message.h"
#include "config/config_file_owner.h"
#include "config/settings.h"

namespace toshokan {
namespace {

[[noreturn]] void ConfigFileError(const std::string& path, const std::string& problem) {
  // TRANSLATORS: the config file, what is wrong with it.
  throw RunError(kExitUsage,
                 Format(_("config file %s: %s"), {PathForMessage(path), problem}));
}

// What is wrong with a file that is not a regular one.
const char* NotARegularFile(mode_t mode) {
  if (S_ISDIR(mode)) {
    return _("must be a regular file, not a folder (set TOSHOKAN_CONFIG to a "
             "file's path)");
  }
  if (S_ISFIFO(mode)) {
    return _("must be a regular file, not a FIFO (set TOSHOKAN_CONFIG to a "
             "file's path)");
  }
  if (S_ISSOCK(mode)) {
    return _("must be a regular file, not a socket (set TOSHOKAN_CONFIG to a "
             "file's path)");
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return _("must be a regular file, not a device (set TOSHOKAN_CONFIG to a "
             "file's path)");
  }
  return _("must be a regular file (set TOSHOKAN_CONFIG to a file's path)");
}

void CheckIsSmallRegularFile(const std::string& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    ConfigFileError(path, NotARegularFile(info.st_mode));
  }
  if (static_cast<unsigned long long>(info.st_size) > kMaxConfigFileBytes) {
    ConfigFileError(path, Format(_("is larger than 64 KiB (%s bytes)"),
                                 {std::to_string(info.st_size)}));
  }
}

// The account running the command, as the user database has it.
Account UsersAccount() {
  if (const struct passwd* entry = getpwuid(geteuid())) {
    return {entry->pw_name, entry->pw_uid, entry->pw_gid};
  }
  return {"", geteuid(), getgid()};
}

// With a user-private group (and a umask of 002) group write is no one
// else's; a group that any other account has is not that.
bool IsUsersOwnGroup(const Account& user) {
  std::vector<Account> accounts;
  setpwent();
  while (const struct passwd* entry = getpwent()) {
    if (entry->pw_gid == user.gid) accounts.push_back({entry->pw_name, entry->pw_uid, entry->pw_gid});
  }
  endpwent();
  std::vector<std::string> members;
  if (const struct group* entry = getgrgid(static_cast<gid_t>(user.gid))) {
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
      members.emplace_back(*member);
    }
  }
  return GroupIsUsersAlone(user.gid, user, accounts, members);
}

// A folder of the path as a message shows it: within the current folder as
// the path was given, relative.
std::string ShownFolder(const std::string& folder, const std::string& current) {
  if (folder == current) return ".";
  if (current != "/" && folder.starts_with(current + "/")) {
    return PathForMessage(folder.substr(current.size() + 1));
  }
  return PathForMessage(folder);
}

// The file and every folder above it, along the path as named and along the
// file it resolves to: any of them lets whoever may write it put another
// base address (and so the key) in front of the run, or a link to one.
void CheckOnlyTheUserCanChange(const std::string& path, const struct stat& file) {
  const Account account = UsersAccount();
  const ConfigFileUser user = {account.uid, account.gid,
                               [&account] { return IsUsersOwnGroup(account); }};
  std::string problem = WhoElseCanChange(
      {file.st_mode, file.st_uid, file.st_gid, false}, user, PathForMessage(path));
  if (problem.empty()) {
    std::string current;
    if (char* cwd = getcwd(nullptr, 0)) {
      current = cwd;
      std::free(cwd);
    } else {
      ConfigFileError(path, Format(_("its folder cannot be read: %s"), {std::strerror(errno)}));
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      ConfigFileError(path, Format(_("cannot be read: %s"), {std::strerror(errno)}));
    }
    const std::string resolved = real;
    std::free(real);
    const std::string named =
        path.starts_with('/') ? path : (current == "/" ? "" : current) + "/" + path;
    for (const std::string& folder : FoldersAbove(named, resolved)) {
      struct stat info = {};
      if (stat(folder.c_str(), &info) != 0) {
        // TRANSLATORS: the system's reason.
        ConfigFileError(path, Format(_("its folder cannot be read: %s"), {std::strerror(errno)}));
      }
      problem = WhoElseCanChange({info.st_mode, info.st_uid, info.st_gid, true}, user,
                                 ShownFolder(folder, current));
      if (!problem.empty()) break;
    }
  }
  if (!problem.empty()) {
    // TRANSLATORS: the config file, then who else can change it (a
    // predicate: "is writable by others; ...").
    throw RunError(kExitUsage, Format(_("config file %s %s"), {PathForMessage(path), problem}));
  }
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string DefaultConfigFilePath(const EnvironmentLookup& env) {
  // A relative one would read a config from whatever folder the run is
  // started in; the XDG rules say to ignore it.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/')) {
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
    ConfigFileError(path, Format(_("cannot be read: %s"), {std::strerror(errno)}));
  }
  CheckIsSmallRegularFile(path, info);
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ConfigFileError(path, Format(_("cannot be read: %s"), {std::strerror(errno)}));
  }
  if (fstat(file.get(), &info) != 0) {
    ConfigFileError(path, Format(_("cannot be read: %s"), {std::strerror(errno)}));
  }
  CheckIsSmallRegularFile(path, info);
  CheckOnlyTheUserCanChange(path, info);
  // One byte more than allowed tells a file that grew since.
  std::optional<std::string> text = ReadAtMost(file.get(), kMaxConfigFileBytes + 1);
  if (!text) ConfigFileError(path, Format(_("cannot be read: %s"), {std::strerror(errno)}));
  if (text->size() > kMaxConfigFileBytes) ConfigFileError(path, _("is larger than 64 KiB"));
  return text;
}

std::string ExampleConfigFilePath() {
  // Where the package puts it, or the same place under the prefix this
  // program was installed to (/usr/local/bin/toshokan, ~/.local/bin/...).
  const std::string packaged = "/usr/share/doc/toshokan/config.example";
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return packaged;
  self.resize(static_cast<std::size_t>(length));
  std::size_t slash = self.find_last_of('/');
  if (slash == std::string::npos || slash < 4 || self.compare(slash - 4, 4, "/bin") != 0) {
    return packaged;
  }
  std::string installed = self.substr(0, slash - 4) + "/share/doc/toshokan/config.example";
  struct stat info = {};
  if (stat(installed.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return installed;
  return packaged;
}

std::string PathForMessage(const std::string& path) { return PrintableText(path); }

}  // namespace toshokan

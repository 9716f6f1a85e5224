#include "retrieval/storage/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

// Tries before giving up on finding a free name. With 64 random bits a
// second try is already a rarity; the bound only keeps a broken random
// source from looping for ever.
constexpr int kNameTries = 100;

std::atomic<std::uint64_t (*)()> g_random_for_testing{nullptr};

std::uint64_t NextRandom() {
  std::uint64_t (*source)() = g_random_for_testing.load();
  return source != nullptr ? source() : SystemRandom();
}

// ".pref0.xml.3f9a0c1d5e7b2468.tmp" beside "pref0.xml": hidden on POSIX, and
// unpredictable, so nobody can set a trap at the name beforehand and two
// runs in one folder (even with one process id, in two containers) never
// share a temporary.
std::string TemporaryNameFor(const std::string& final_name, std::uint64_t random) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, random >>= 4) hex[i] = kHex[random & 0xf];
  // Cut as text, not as a path: the name is UTF-8 (a --dir may hold any
  // script), which a narrow path would read in the system's code page.
  std::size_t cut = final_name.find_last_of('/');
  if (fs::path::preferred_separator != '/') {
    const std::size_t other =
        final_name.find_last_of(static_cast<char>(fs::path::preferred_separator));
    if (other != std::string::npos && (cut == std::string::npos || other > cut)) {
      cut = other;
    }
  }
  const std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
  // Appended piece by piece: GCC 12 warns (-Wrestrict, falsely) when a
  // literal is put in front of a temporary string.
  std::string temporary = final_name.substr(0, name_at);
  temporary += '.';
  temporary += final_name.substr(name_at);
  temporary += '.';
  temporary += hex;
  temporary += ".tmp";
  return temporary;
}

std::string ErrnoText(int error) {
  return error != 0 ? std::strerror(error) : _("unknown error");
}

}  // namespace

AtomicFile::AtomicFile(std::string final_name, Mode mode)
    : final_name_(std::move(final_name)) {
  std::string error;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = TemporaryNameFor(final_name_, NextRandom());
    bool name_taken = false;
    file_ = CreateNewFile(name, mode, &name_taken, &error);
    if (file_ != nullptr) {
      temporary_name_ = std::move(name);
      return;
    }
    if (!name_taken) Fail(error);
  }
  Fail(Format(_("no free name for a temporary file beside it after %s tries"),
              {std::to_string(kNameTries)}));
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  if (file_ != nullptr) std::fclose(file_);
  if (temporary_name_.empty()) return;
  std::error_code ignored;
  fs::remove(std::u8string(temporary_name_.begin(), temporary_name_.end()), ignored);
}

void AtomicFile::Write(std::string_view data) {
  if (file_ == nullptr) Fail(_("the file is already closed"));
  if (data.empty()) return;
  errno = 0;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    Fail(ErrnoText(errno));
  }
}

void AtomicFile::Flush() {
  if (file_ == nullptr) Fail(_("the file is already closed"));
  errno = 0;
  if (std::fflush(file_) != 0) Fail(ErrnoText(errno));
}

void AtomicFile::Commit() {
  // Buffered bytes may meet a full disk only now, so both the flush and the
  // close are checked before the old file is given up.
  if (file_ == nullptr) Fail(_("the file is already closed"));
  errno = 0;
  bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int flush_error = errno;
  int close_result = std::fclose(file_);
  int close_error = errno;
  file_ = nullptr;
  if (!flushed) Fail(ErrnoText(flush_error));
  if (close_result != 0) Fail(ErrnoText(close_error));

  std::string error;
  if (!RenameOver(temporary_name_, final_name_, &error)) Fail(error);
  committed_ = true;
}

void AtomicFile::Fail(const std::string& cause) {
  // The destructor removes the temporary file; closing it here as well lets a
  // caller that keeps the object see the folder as it was.
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_name_.empty()) {
    std::error_code ignored;
    fs::remove(std::u8string(temporary_name_.begin(), temporary_name_.end()), ignored);
  }
  throw RunError(kExitLocalFile, Format(_("cannot write %s: %s"), {final_name_, cause}));
}

void SetTemporaryNameRandomForTesting(std::uint64_t (*source)()) {
  g_random_for_testing.store(source);
}

void WriteFileAtomically(const std::string& name, std::string_view data,
                         AtomicFile::Mode mode) {
  AtomicFile file(name, mode);
  file.Write(data);
  file.Commit();
}

}  // namespace toshokan

#include "retrieval/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/run_error.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

// ".pref0.xml.1234.tmp" beside "pref0.xml": hidden on POSIX, and the process
// id tells whose leftover it is should the machine crash before the rename.
std::string TemporaryNameFor(const std::string& final_name) {
  fs::path final_path(final_name);
  fs::path temporary = final_path.parent_path();
  temporary /= "." + final_path.filename().string() + "." +
               std::to_string(CurrentProcessId()) + ".tmp";
  return temporary.string();
}

std::string ErrnoText(int error) {
  return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

AtomicFile::AtomicFile(std::string final_name, Mode mode)
    : final_name_(std::move(final_name)),
      temporary_name_(TemporaryNameFor(final_name_)) {
  errno = 0;
  file_ = std::fopen(temporary_name_.c_str(), mode == Mode::kText ? "w" : "wb");
  if (file_ == nullptr) Fail(ErrnoText(errno));
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  if (file_ != nullptr) std::fclose(file_);
  std::error_code ignored;
  fs::remove(temporary_name_, ignored);
}

void AtomicFile::Write(std::string_view data) {
  if (file_ == nullptr) Fail("the file is already closed");
  if (data.empty()) return;
  errno = 0;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    Fail(ErrnoText(errno));
  }
}

void AtomicFile::Flush() {
  if (file_ == nullptr) Fail("the file is already closed");
  errno = 0;
  if (std::fflush(file_) != 0) Fail(ErrnoText(errno));
}

void AtomicFile::Commit() {
  // Buffered bytes may meet a full disk only now, so both the flush and the
  // close are checked before the old file is given up.
  if (file_ == nullptr) Fail("the file is already closed");
  errno = 0;
  bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int flush_error = errno;
  int close_result = std::fclose(file_);
  int close_error = errno;
  file_ = nullptr;
  if (!flushed) Fail(ErrnoText(flush_error));
  if (close_result != 0) Fail(ErrnoText(close_error));

  std::error_code error;
  fs::rename(temporary_name_, final_name_, error);
  if (error) Fail(error.message());
  committed_ = true;
}

void AtomicFile::Fail(const std::string& cause) {
  // The destructor removes the temporary file; closing it here as well lets a
  // caller that keeps the object see the folder as it was.
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ignored;
  fs::remove(temporary_name_, ignored);
  throw RunError(kExitLocalFile, "cannot write " + final_name_ + ": " + cause);
}

void WriteFileAtomically(const std::string& name, std::string_view data,
                         AtomicFile::Mode mode) {
  AtomicFile file(name, mode);
  file.Write(data);
  file.Commit();
}

}  // namespace toshokan

#ifndef TOSHOKAN_BASE_FILE_WIN32_H_
#define TOSHOKAN_BASE_FILE_WIN32_H_

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

namespace toshokan {

/// Whether a FileHandle closes its handle at the end.
enum class Ownership { kOwned, kBorrowed };

/// A file handle, closed at the end when it is owned (not stdin's).
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle, Ownership ownership = Ownership::kOwned)
      : handle_(handle), owned_(ownership == Ownership::kOwned) {}
  ~FileHandle() {
    if (owned_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
  bool owned_;
};

/// Reads `handle` to its end (a pipe whose writer has gone has simply
/// ended), but no more than `limit` bytes: a caller that asks for one byte
/// past its own limit tells a file that is too large without reading an
/// endless stream to its end. Ctrl-C ends it with RunError(kExitInterrupted).
/// Returns nothing, with GetLastError() set, when a read fails.
std::optional<std::string> ReadAtMost(HANDLE handle, std::size_t limit);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_FILE_WIN32_H_

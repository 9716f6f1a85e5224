// Before <stdlib.h>: it declares rand_s only when asked to.
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <string>

#include "retrieval/atomic_file.h"

namespace toshokan {
namespace {

// Converts in two calls: the first measures, the second fills a string of exactly that length.
// Lengths are passed explicitly, so no terminator is counted. Empty input returns early because
// the API rejects a zero length.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), length);
  return wide;
}

// Trims the line end and full stop that system messages carry, so error 5 reads "Access is denied
// (error 5)".
std::string SystemErrorText(DWORD error) {
  char text[256] = {};
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  std::string message(text, length);
  if (message.empty()) message = "system error";
  return message + " (error " + std::to_string(error) + ")";
}

}  // namespace

// Joins two 32-bit draws, the first becoming the upper half.
std::uint64_t SystemRandom() {
  unsigned int high = 0;
  unsigned int low = 0;
  rand_s(&high);
  rand_s(&low);
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Returns an open stream the caller must close, or null with both name_taken and error set; on
// success neither is touched. Ownership moves from handle to descriptor to stream, and each
// failure releases only the current owner.
std::FILE* CreateNewFile(const std::string& path, AtomicFile::Mode mode,
                         bool* name_taken, std::string* error) {
  // CREATE_NEW refuses any existing name, a link or junction included.
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Read at once, since a later system call may overwrite it.
    DWORD cause = GetLastError();
    *name_taken = cause == ERROR_FILE_EXISTS || cause == ERROR_ALREADY_EXISTS;
    *error = SystemErrorText(cause);
    return nullptr;
  }
  // The C runtime's text mode is what writes CR LF line ends.
  const bool text = mode == AtomicFile::Mode::kText;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                           _O_WRONLY | (text ? _O_TEXT : _O_BINARY));
  // The file already exists on disk by now, so it is deleted as well as closed.
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(Wide(path).c_str());
    *name_taken = false;
    *error = "cannot open the new file";
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, text ? "wt" : "wb");
  if (file == nullptr) {
    // The descriptor owns the handle now, so this closes both.
    _close(fd);
    DeleteFileW(Wide(path).c_str());
    *name_taken = false;
    *error = "cannot open the new file";
  }
  return file;
}

}  // namespace toshokan

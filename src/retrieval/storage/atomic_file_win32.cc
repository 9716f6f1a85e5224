// Before <stdlib.h>: it declares rand_s only when asked to.
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <string>

#include "base/windows_text.h"
#include "base/messages.h"
#include "retrieval/storage/atomic_file.h"

namespace toshokan {

std::uint64_t SystemRandom() {
  unsigned int high = 0;
  unsigned int low = 0;
  rand_s(&high);
  rand_s(&low);
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::FILE* CreateNewFile(const std::string& path, AtomicFile::Mode mode,
                         bool* name_taken, std::string* error) {
  // CREATE_NEW refuses any existing name, a link or junction included.
  // Others may read it meanwhile: an answer that must be converted again is
  // read back from its temporary while the file is still open.
  HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD cause = GetLastError();
    *name_taken = cause == ERROR_FILE_EXISTS || cause == ERROR_ALREADY_EXISTS;
    *error = SystemErrorText(cause);
    return nullptr;
  }
  // The C runtime's text mode is what writes CR LF line ends.
  const bool text = mode == AtomicFile::Mode::kText;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                           _O_WRONLY | (text ? _O_TEXT : _O_BINARY));
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(WideFromUtf8(path).c_str());
    *name_taken = false;
    *error = _("cannot open the new file");
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, text ? "wt" : "wb");
  if (file == nullptr) {
    _close(fd);
    DeleteFileW(WideFromUtf8(path).c_str());
    *name_taken = false;
    *error = _("cannot open the new file");
  }
  return file;
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  const std::wstring wide_from = WideFromUtf8(from);
  const std::wstring wide_to = WideFromUtf8(to);
  // Windows refuses to replace a file that another process has open, or is
  // itself replacing at the same moment (two runs in one folder), with
  // "access denied" for a moment. Such a moment passes; a folder or a
  // read-only file in the way does not, and fails at once.
  constexpr int kTries = 40;
  constexpr DWORD kPauseMs = 25;
  DWORD cause = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    cause = GetLastError();
    if (cause != ERROR_ACCESS_DENIED && cause != ERROR_SHARING_VIOLATION &&
        cause != ERROR_LOCK_VIOLATION) {
      break;
    }
    DWORD attributes = GetFileAttributesW(wide_to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      break;
    }
    Sleep(kPauseMs);
  }
  *error = SystemErrorText(cause);
  return false;
}

}  // namespace toshokan

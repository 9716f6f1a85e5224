/*
 * Fills a buffer of `limit` bytes by repeated ReadFile calls, then trims it to the length read.
 */
#include "base/file_win32.h"

#include "base/interrupt.h"

namespace toshokan {

std::optional<std::string> ReadAtMost(HANDLE handle, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    DWORD count = 0;
    if (!ReadFile(handle, bytes.data() + length,
                  static_cast<DWORD>(bytes.size() - length), &count, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;
      SetLastError(error);
      return std::nullopt;
    }
    // Comes before the zero test, so an interrupted read that brought nothing throws instead of
    // passing for the end.
    ThrowIfInterrupted();
    if (count == 0) break;
    length += count;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace toshokan

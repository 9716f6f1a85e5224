/*
 * Finds the cache file on Windows, reads its bytes and makes its folder. Paths stay UTF-8 strings
 * until just before a system call, where they are widened for the W functions. Failure goes back
 * to the caller as an empty path, nullopt or false.
 */
#include <windows.h>

#include "base/windows_text.h"
#include "config/system_cache.h"

namespace toshokan {

namespace {

// C:\... or \\server\...: a relative one would follow the folder the run
// is started in.
bool IsAbsoluteWindowsPath(std::string_view path) {
  // The separator is required because C:cache is relative to the current folder of drive C.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  return path.starts_with("\\\\");
}

}  // namespace

std::string SystemCacheFilePath(const EnvironmentLookup& env) {
  // XDG_CACHE_HOME, where someone has set it, is what the tools that run on
  // both systems take; Windows itself has its local application data.
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && IsAbsoluteWindowsPath(*xdg)) {
    return *xdg + "\\toshokan\\systems";
  }
  if (auto local = env("LOCALAPPDATA"); local && !local->empty()) {
    return *local + "\\toshokan\\systems";
  }
  return {};
}

std::optional<std::string> ReadCacheFile(const std::string& path,
                                         std::size_t limit) {
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> text;
  LARGE_INTEGER size = {};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
      static_cast<unsigned long long>(size.QuadPart) <= limit) {
    // The spare byte shows a file that grew after the size check: filling it makes length exceed
    // limit, and the text is dropped.
    std::string bytes(limit + 1, '\0');
    std::size_t length = 0;
    bool failed = false;
    while (length < bytes.size()) {
      DWORD count = 0;
      if (!ReadFile(file, bytes.data() + length,
                    static_cast<DWORD>(bytes.size() - length), &count, nullptr)) {
        failed = true;
        break;
      }
      // A successful read of zero bytes is the end of the file.
      if (count == 0) break;
      length += count;
    }
    if (!failed && length <= limit) {
      bytes.resize(length);
      text = std::move(bytes);
    }
  }
  CloseHandle(file);
  return text;
}

bool MakeCacheFolder(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = WideFromUtf8(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  std::size_t slash = path.find_last_of("\\/");
  // Parents are made first. For C:\a\b the slash at 4 leads to C:\a, whose slash at 2 ends the
  // recursion, so the bare drive C: is never tried.
  if (slash != std::string::npos && slash > 2 &&
      !MakeCacheFolder(path.substr(0, slash))) {
    return false;
  }
  // Another run may make the same folder after the attributes were read, so finding it there
  // counts as success.
  return CreateDirectoryW(wide.c_str(), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace toshokan

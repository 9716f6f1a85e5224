#include <windows.h>

#include <string>

#include "base/file_win32.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "base/windows_text.h"
#include "retrieval/http/client_message.h"
#include "config/settings.h"

namespace toshokan {
namespace {

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

[[noreturn]] void ConfigFileError(const std::string& path, const std::string& problem) {
  // TRANSLATORS: the config file, what is wrong with it.
  throw RunError(kExitUsage,
                 Format(_("config file %s: %s"), {PathForMessage(path), problem}));
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  // The process's own UTF-16 block: the C runtime's copy went through the
  // ANSI code page and lost every character outside it.
  std::wstring wide_name = WideFromUtf8(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                           static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return NarrowFromWide(value, CP_UTF8);
    }
    value.resize(length);  // the size it needs, its terminator included
  }
}

std::string DefaultConfigFilePath(const EnvironmentLookup& env) {
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty()) {
    return *appdata + "\\toshokan\\config";
  }
  return {};
}

std::string ExampleConfigFilePath() {
  // The zip puts it beside the program.
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return "config.example";
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  std::size_t slash = self.find_last_of(L"\\/");
  self.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return NarrowFromWide(self + L"config.example", CP_UTF8);
}

std::optional<std::string> ReadConfigFile(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (IsMissing(error)) return std::nullopt;
    ConfigFileError(path, Format(_("cannot be read: %s"), {SystemErrorText(error)}));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ConfigFileError(path, _("must be a regular file, not a folder (set "
                            "TOSHOKAN_CONFIG to a file's path)"));
  }
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (IsMissing(error)) return std::nullopt;
    ConfigFileError(path, Format(_("cannot be read: %s"), {SystemErrorText(error)}));
  }
  // A device (NUL, CON) or a pipe is no file on a disk.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    ConfigFileError(path, _("must be a regular file, not a device or pipe (set "
                            "TOSHOKAN_CONFIG to a file's path)"));
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) {
    ConfigFileError(path, Format(_("cannot be read: %s"), {SystemErrorText(GetLastError())}));
  }
  if (static_cast<unsigned long long>(size.QuadPart) > kMaxConfigFileBytes) {
    ConfigFileError(path, Format(_("is larger than 64 KiB (%s bytes)"),
                                 {std::to_string(size.QuadPart)}));
  }
  // One byte more than allowed tells a file that grew since.
  std::optional<std::string> text = ReadAtMost(file.get(), kMaxConfigFileBytes + 1);
  if (!text) {
    ConfigFileError(path, Format(_("cannot be read: %s"), {SystemErrorText(GetLastError())}));
  }
  if (text->size() > kMaxConfigFileBytes) ConfigFileError(path, _("is larger than 64 KiB"));
  return text;
}

std::string PathForMessage(const std::string& path) {
  // Paths are UTF-8 inside the program; the console shows its own code page
  // (the ANSI one where there is no console, as for a redirected stderr).
  std::string printable = PrintableText(path);
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetACP();
  if (code_page == CP_UTF8) return printable;
  return NarrowFromWide(WideFromUtf8(printable), code_page);
}

}  // namespace toshokan

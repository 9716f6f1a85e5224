#include <windows.h>

#include "base/file_win32.h"
#include "base/interrupt.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "base/windows_text.h"
#include "cli/reading_list.h"

namespace toshokan {

std::string ReadReadingListBytes(const std::string& path, const std::string& what) {
  auto cannot_read = [&](const std::string& cause) {
    // TRANSLATORS: the reading list ("the reading list FILE"), the reason.
    return RunError(kExitLocalFile, Format(_("cannot read %s: %s"), {what, cause}));
  };
  const bool from_stdin = path == "-";
  if (!from_stdin) {
    DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw cannot_read(_("it is a folder"));
    }
  }
  // The handle's bytes as they are: no text-mode translation of CR LF or of
  // a Ctrl-Z, whatever the list came through.
  FileHandle file(from_stdin ? GetStdHandle(STD_INPUT_HANDLE)
                             : CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE |
                                               FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr),
                  from_stdin ? Ownership::kBorrowed : Ownership::kOwned);
  if (file.get() == INVALID_HANDLE_VALUE || file.get() == nullptr) {
    throw cannot_read(SystemErrorText(GetLastError()));
  }
  std::optional<std::string> bytes = ReadAtMost(file.get(), kReadingListMaxBytes + 1);
  if (!bytes) {
    const DWORD error = GetLastError();
    // Ctrl-C may be why the read failed (a console's stdin gives up its
    // read then): the run ends as told, not as a list that cannot be read.
    ThrowIfInterrupted();
    throw cannot_read(SystemErrorText(error));
  }
  if (bytes->size() > kReadingListMaxBytes) {
    // TRANSLATORS: the reading list ("the reading list FILE").
    throw RunError(kExitUsage, Format(_("%s is larger than 4 MiB"), {what}));
  }
  return std::move(*bytes);
}

}  // namespace toshokan

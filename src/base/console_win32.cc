#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/console.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace toshokan {
namespace {

// The console lines are the program's bytes exactly, as on POSIX: in its
// text mode the C runtime would turn each LF into CR LF on the way out. Set
// before main() runs, so that no byte goes out in text mode. The text files
// are another matter: they are opened in text mode on purpose.
[[maybe_unused]] const bool g_binary_standard_streams = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

bool ConsoleIsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

// The progress line redraws itself with a carriage return and an erase
// sequence; a console shows the sequence as such only once it is asked to,
// and one that cannot (before Windows 10) gets no progress line at all.
// `_isatty` would also say yes for the NUL device.
bool StderrIsTerminal() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
      !GetConsoleMode(handle, &mode)) {
    return false;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace toshokan

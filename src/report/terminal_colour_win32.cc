#include <windows.h>

#include <cstdlib>

#include "report/terminal_colour.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace toshokan {
namespace {

DWORD g_mode_before = 0;

// The console outlives the run: the shell gets it back as it was.
void RestoreConsoleMode() {
  SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_mode_before);
}

}  // namespace

bool SwitchOnTerminalColour() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
      !GetConsoleMode(handle, &mode)) {
    return false;
  }
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles older than Windows 10 refuse the mode: no colour there.
  if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  g_mode_before = mode;
  std::atexit(RestoreConsoleMode);
  return true;
}

}  // namespace toshokan

#include <windows.h>

#include "run/interrupt.h"

namespace toshokan {

void RaiseInterruptFlag();

namespace {
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    RaiseInterruptFlag();
    return TRUE;  // handled: the run unwinds by itself
  }
  return FALSE;
}
}  // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

}  // namespace toshokan

#include <windows.h>

#include <atomic>

#include "base/interrupt.h"

namespace toshokan {

void RaiseInterruptFlag();

namespace {

// Set by the HTTP client: ends a blocking network call at once. Windows runs
// the control handler on a thread of its own, so unlike a POSIX signal it
// cannot cut a blocking call short by itself.
std::atomic<void (*)()> g_canceller{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    RaiseInterruptFlag();
    if (void (*cancel)() = g_canceller.load()) cancel();
    return TRUE;  // handled: the run unwinds by itself
  }
  return FALSE;
}

}  // namespace

/// For the HTTP client (http_client_wininet.cc): `cancel` runs on the
/// handler's thread after the flag is raised.
void SetInterruptCanceller(void (*cancel)()) { g_canceller.store(cancel); }

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

}  // namespace toshokan

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "base/interrupt.h"

#include "base/messages.h"

namespace toshokan {

void RaiseInterruptFlag(int status);

namespace {

// The same statuses as for the matching POSIX signals, so that a script
// reads a run's end alike on both: Ctrl-C as SIGINT, Ctrl-Break as SIGQUIT
// (the other key that stops a console program), a closed console as SIGHUP
// (the terminal went away), logoff and shutdown as SIGTERM.
constexpr int kCtrlCStatus = 130;
constexpr int kCtrlBreakStatus = 131;
constexpr int kConsoleClosedStatus = 129;
constexpr int kSessionEndingStatus = 143;

// The system ends the process some seconds after a close, logoff or
// shutdown event (five on current Windows), whatever the handler does.
// The clean-up takes a fraction of a second; this leaves it room and still
// ends before the system does.
constexpr DWORD kClosingGraceMs = 4000;

// Set by the HTTP client: ends a blocking network call at once. Windows runs
// the control handler on a thread of its own, so unlike a POSIX signal it
// cannot cut a blocking call short by itself.
std::atomic<void (*)()> g_canceller{nullptr};

// Set once the run has unwound; the handler of a closing console waits for
// it. A manual-reset event made before main() runs, so the handler never
// races its creation.
HANDLE g_run_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::atomic<int> g_end_status{0};

// Set with the flag, so that a wait ends the moment the run is told to end.
// Manual-reset, made before main() runs, like the one above.
HANDLE g_interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void (*g_end_process)(int status) = [](int status) {
  ExitProcess(static_cast<UINT>(status));
};

BOOL HandleConsoleControl(DWORD type, DWORD grace_ms) {
  int status = 0;
  bool closing = false;
  switch (type) {
    case CTRL_C_EVENT:
      status = kCtrlCStatus;
      break;
    case CTRL_BREAK_EVENT:
      status = kCtrlBreakStatus;
      break;
    case CTRL_CLOSE_EVENT:
      status = kConsoleClosedStatus;
      closing = true;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = kSessionEndingStatus;
      closing = true;
      break;
    default:
      return FALSE;
  }
  RaiseInterruptFlag(status);
  if (g_interrupted != nullptr) SetEvent(g_interrupted);
  if (void (*cancel)() = g_canceller.load()) cancel();
  if (!closing) return TRUE;  // handled: the run unwinds by itself
  // Once this returns the system ends the process at once, temporary files
  // and all; so wait for the run, and end the process here with the run's
  // own status once it has unwound.
  if (g_run_ended != nullptr &&
      WaitForSingleObject(g_run_ended, grace_ms) == WAIT_OBJECT_0) {
    g_end_process(g_end_status.load());
  }
  return TRUE;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
  return HandleConsoleControl(type, kClosingGraceMs);
}

}  // namespace

const char* InterruptMessage(int status) {
  switch (status) {
    case kCtrlBreakStatus:
      return N_("interrupted by Ctrl-Break");
    case kConsoleClosedStatus:
      return N_("interrupted: the console window was closed");
    case kSessionEndingStatus:
      return N_("interrupted: the session is ending (logoff or shutdown)");
    default:
      return N_("interrupted");
  }
}

/// For the HTTP client (http_client_wininet.cc): `cancel` runs on the
/// handler's thread after the flag is raised.
void SetInterruptCanceller(void (*cancel)()) { g_canceller.store(cancel); }

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool WaitUnlessInterrupted(long milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  for (;;) {
    if (InterruptRequested()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const ULONGLONG left = deadline - now;
    const DWORD timeout = static_cast<DWORD>(left < 86400000ULL ? left : 86400000ULL);
    if (g_interrupted == nullptr) {
      Sleep(timeout);
    } else {
      if (WaitForSingleObject(g_interrupted, timeout) == WAIT_OBJECT_0 &&
          !InterruptRequested()) {
        // Left set by an event a test has since cleared; a real one raised
        // the flag before setting it.
        ResetEvent(g_interrupted);
      }
    }
  }
}

void NoteRunEnded(int status) {
  // The process may end on the handler's thread right after this: nothing
  // of the run's output may still sit in a buffer then.
  std::fflush(nullptr);
  g_end_status.store(status);
  if (g_run_ended != nullptr) SetEvent(g_run_ended);
}

/// For tests (interrupt_win32_test.cc): the handler with a grace of one's
/// choosing, and what ends the process replaced.
BOOL HandleConsoleControlForTesting(DWORD type, DWORD grace_ms,
                                    void (*end_process)(int status)) {
  void (*real)(int) = g_end_process;
  g_end_process = end_process;
  BOOL handled = HandleConsoleControl(type, grace_ms);
  g_end_process = real;
  return handled;
}

/// For tests: forget an earlier NoteRunEnded().
void ResetRunEndedForTesting() {
  if (g_run_ended != nullptr) ResetEvent(g_run_ended);
  g_end_status.store(0);
}

}  // namespace toshokan

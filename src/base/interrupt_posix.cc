#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "base/interrupt.h"
#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {

void RaiseInterruptFlag(int status);

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// A run ended by signal N exits 128 + N, as a shell reports a command that
// the signal killed.
constexpr int kExitBySignal = 128;

// The handler's wake-up call: a byte written here ends a wait that polls the
// other end. Both ends are non-blocking, so a handler never blocks on a full
// pipe (one byte is enough to wake).
int g_wake_read = -1;
int g_wake_write = -1;

extern "C" void OnEndingSignal(int signal_number) {
  RaiseInterruptFlag(kExitBySignal + signal_number);
  if (g_wake_write >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_wake_write, &byte, 1);
    errno = saved;
  }
}

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

const char* InterruptMessage(int status) {
  switch (status - kExitBySignal) {
    case SIGTERM:
      return N_("interrupted by SIGTERM");
    case SIGHUP:
      return N_("interrupted by SIGHUP");
    case SIGQUIT:
      return N_("interrupted by SIGQUIT");
    default:
      return N_("interrupted");
  }
}

void InstallInterruptHandler() {
  if (g_wake_read < 0) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      g_wake_read = ends[0];
      g_wake_write = ends[1];
    }
  }
  struct sigaction action = {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns early and the run notices.
  action.sa_flags = 0;
  for (int signal_number : kEndingSignals) {
    // A signal ignored from the start was meant to be (`nohup` ignores
    // SIGHUP; a shell without job control ignores SIGINT and SIGQUIT in a
    // background job): the run goes on as it would without this handler.
    struct sigaction previous = {};
    if (sigaction(signal_number, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
  // Past a file size limit (`ulimit -f`) the signal would kill the run with
  // its temporaries left behind; ignored, the write fails with EFBIG instead
  // and the run ends as for any failed write.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool WaitUnlessInterrupted(long milliseconds) {
  const long long deadline = MonotonicMs() + milliseconds;
  for (;;) {
    if (InterruptRequested()) return true;
    const long long left = deadline - MonotonicMs();
    if (left <= 0) return false;
    const int timeout = static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
    if (g_wake_read >= 0) {
      pollfd wake = {g_wake_read, POLLIN, 0};
      // A signal ends the poll early (EINTR), and its byte keeps the pipe
      // readable, so one that came before the poll ends it too.
      if (poll(&wake, 1, timeout) > 0 && !InterruptRequested()) {
        // A byte left from an event a test has since cleared: drained, or
        // every later wait would spin. A real one raised the flag first.
        char bytes[64];
        while (read(g_wake_read, bytes, sizeof bytes) > 0) {
        }
      }
    } else {
      // No handler: only a test raises the flag, never during a wait.
      timespec delay = {timeout / 1000, (timeout % 1000) * 1000000L};
      nanosleep(&delay, nullptr);
    }
  }
}

// Nothing waits for the run on POSIX: a signal does not end the process
// behind the run's back.
void NoteRunEnded(int) {}

}  // namespace toshokan

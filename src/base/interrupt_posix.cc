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

extern "C" void OnEndingSignal(int signal_number) {
  RaiseInterruptFlag(kExitBySignal + signal_number);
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

// Nothing waits for the run on POSIX: a signal does not end the process
// behind the run's back.
void NoteRunEnded(int) {}

}  // namespace toshokan

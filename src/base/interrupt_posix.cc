#include <csignal>

#include "base/interrupt.h"

namespace toshokan {

void RaiseInterruptFlag();

namespace {
extern "C" void OnSigint(int) { RaiseInterruptFlag(); }
}  // namespace

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns early and the run notices.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace toshokan

#include "base/interrupt.h"

#include <atomic>
#include <string>

#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {

// Per platform: what ended the run, for its one stderr line.
const char* InterruptMessage(int status);

namespace {
// The exit status of the first event that ended the run; lock-free, so the
// signal handler may touch it.
std::atomic<int> g_status{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

// For the platform's handler. The first event wins: a second Ctrl-C during
// the clean-up does not change what the run reports.
void RaiseInterruptFlag(int status) {
  int none = 0;
  g_status.compare_exchange_strong(none, status);
}

bool InterruptRequested() { return g_status.load() != 0; }

int InterruptStatus() { return g_status.load(); }

void ThrowIfInterrupted() {
  if (InterruptRequested()) ThrowInterrupted();
}

void ThrowInterrupted() {
  int status = g_status.load();
  if (status == 0) status = kExitInterrupted;
  throw RunError(status, _(InterruptMessage(status)));
}

void SetInterruptRequestedForTesting(bool value) {
  g_status.store(value ? int{kExitInterrupted} : 0);
}

void SetInterruptStatusForTesting(int status) { g_status.store(status); }

}  // namespace toshokan

#include "base/interrupt.h"

#include <atomic>

#include "base/run_error.h"

namespace toshokan {
namespace {
// Lock-free, so the signal handler may touch it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void RaiseInterruptFlag() { g_interrupted.store(true); }

bool InterruptRequested() { return g_interrupted.load(); }

void ThrowIfInterrupted() {
  if (InterruptRequested()) throw RunError(kExitInterrupted, "interrupted");
}

void SetInterruptRequestedForTesting(bool value) { g_interrupted.store(value); }

}  // namespace toshokan

/*
 * Pauses the caller, throwing on an interrupt even when milliseconds is zero.
 */
#include "base/wait.h"

#include "base/interrupt.h"

namespace toshokan {

void SleepWaiter::Wait(long milliseconds) {
  ThrowIfInterrupted();
  if (milliseconds > 0 && WaitUnlessInterrupted(milliseconds)) ThrowInterrupted();
}

}  // namespace toshokan

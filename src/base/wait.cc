#include "base/wait.h"

#include <algorithm>

#include "base/interrupt.h"

namespace toshokan {

void SleepWaiter::Wait(long milliseconds) {
  constexpr long kSlice = 50;
  ThrowIfInterrupted();
  while (milliseconds > 0) {
    long slice = std::min(milliseconds, kSlice);
    SleepMilliseconds(slice);
    milliseconds -= slice;
    ThrowIfInterrupted();
  }
}

}  // namespace toshokan

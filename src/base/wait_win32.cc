/*
 * Sleeps the calling thread; milliseconds must not be negative, since DWORD is unsigned.
 */
#include <windows.h>

#include "base/wait.h"

namespace toshokan {

void SleepMilliseconds(long milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace toshokan

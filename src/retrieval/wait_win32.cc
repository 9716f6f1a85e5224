/*
 * Pauses the calling thread through Sleep, whose count is unsigned, so milliseconds must not be
 * negative.
 */
#include <windows.h>

#include "retrieval/wait.h"

namespace toshokan {

void SleepMilliseconds(long milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace toshokan

#include <time.h>

#include "base/wait.h"

namespace toshokan {

void SleepMilliseconds(long milliseconds) {
  timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // An interrupted sleep returns early; the caller checks the flag.
  nanosleep(&delay, nullptr);
}

}  // namespace toshokan

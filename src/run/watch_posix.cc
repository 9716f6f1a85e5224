/*
 * Shifts the system clock by an offset and converts it with POSIX localtime_r.
 */
#include <time.h>

#include "run/watch.h"

namespace toshokan {

std::tm LocalTimeFromNow(long seconds_from_now) {
  std::time_t when = std::time(nullptr) + seconds_from_now;
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace toshokan

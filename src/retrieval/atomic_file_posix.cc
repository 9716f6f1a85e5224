/*
 * Supplies the process id for temporary file names, using getpid.
 */
#include <unistd.h>

#include "retrieval/atomic_file.h"

namespace toshokan {

long CurrentProcessId() { return static_cast<long>(getpid()); }

}  // namespace toshokan

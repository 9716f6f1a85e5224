#ifndef TOSHOKAN_RETRIEVAL_SCAN_POLL_CHECK_SESSION_H_
#define TOSHOKAN_RETRIEVAL_SCAN_POLL_CHECK_SESSION_H_

#include <cstddef>

#include "run/run_context.h"

namespace toshokan {

/// One poll cycle of a running check: waits the poll interval, prints
/// "ur_num:%d\n", asks again with the stored session identifier, replaces
/// the row's XML file and scans the answer as a poll. Returns the new
/// continue value.
int PollCheckSession(std::size_t row, RunContext& run);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_SCAN_POLL_CHECK_SESSION_H_

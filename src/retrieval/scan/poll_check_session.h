#ifndef TOSHOKAN_RETRIEVAL_SCAN_POLL_CHECK_SESSION_H_
#define TOSHOKAN_RETRIEVAL_SCAN_POLL_CHECK_SESSION_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "query/endpoint_table.h"
#include "query/query_settings.h"
#include "retrieval/scan/run_context.h"

namespace toshokan {

/// One poll of a running check, once the wait before its round is over:
/// prints "ur_num:%d\n", asks again with the check's stored session
/// identifier (`check.session`), replaces the row's XML file of `table` and
/// scans the answer as a poll. Returns the new continue value. `time_left`
/// is what the check's time limit leaves it, for the waits before resends.
int PollCheckSession(std::size_t row, QuerySettings& check, RunContext& run,
                     std::span<const EndpointRow> table = EndpointTable,
                     std::optional<std::chrono::milliseconds> time_left = std::nullopt);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_SCAN_POLL_CHECK_SESSION_H_

/*
 * Announces, sends and scans one poll of a running check.
 */
#include "retrieval/scan/poll_check_session.h"

#include <cstdio>

#include "retrieval/scan/convert_and_scan.h"
#include "retrieval/http/fetch_response.h"

namespace toshokan {

int PollCheckSession(std::size_t row, QuerySettings& check, RunContext& run,
                     std::span<const EndpointRow> table,
                     std::optional<std::chrono::milliseconds> time_left) {
  char line[32];
  int length = std::snprintf(line, sizeof line, "ur_num:%d\n",
                             static_cast<int>(row));
  // Printed before the request, so the line appears even when the fetch throws.
  run.console->Print(std::string_view(line, static_cast<std::size_t>(length)));
  // Built before the scan, which may replace the identifier in `check` that this address needs.
  std::string address = BuildPollAddress(row, check, run.service, table);
  ResponseStream response = FetchResponse(
      *run.session, address, table[row].xml_file, run.max_answer_bytes, time_left);
  return ConvertAndScan(std::move(response), row, RequestKind::kPoll, check,
                        *run.console, table);
}

}  // namespace toshokan

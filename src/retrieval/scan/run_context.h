#ifndef TOSHOKAN_RETRIEVAL_SCAN_RUN_CONTEXT_H_
#define TOSHOKAN_RETRIEVAL_SCAN_RUN_CONTEXT_H_

#include <cstdint>

#include "base/console.h"
#include "retrieval/http/http_client.h"
#include "base/wait.h"
#include "query/endpoint_table.h"
#include "query/query_settings.h"

namespace toshokan {

/// What the phases of one run share: the query values, the service's
/// address, and the outside world (session, console, wait).
struct RunContext {
  QuerySettings query;
  ServiceAddress service;
  long poll_interval_ms = 10000;
  long check_timeout_s = 0;  // a check running longer fails; 0: no limit
  std::uint64_t max_answer_bytes = std::uint64_t{1024} << 20;  // larger fails
  HttpSession* session = nullptr;
  Console* console = nullptr;
  Waiter* waiter = nullptr;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_SCAN_RUN_CONTEXT_H_

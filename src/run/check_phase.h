#ifndef TOSHOKAN_RUN_CHECK_PHASE_H_
#define TOSHOKAN_RUN_CHECK_PHASE_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query/check_split.h"
#include "query/endpoint_table.h"
#include "query/query_settings.h"
#include "retrieval/scan/run_context.h"
#include "run/run_seams.h"

namespace toshokan {

/// What one check stored.
struct StoredCheck {
  std::string xml_file;   // "isbn0.xml": the newest answer
  std::string text_file;  // "isbn0.txt": the complete answer's text
  std::string session;    // the identifier the check ended with
  int polls = 0;          // poll requests after the first
};

/// What a run of the check phase stored, check by check, in order.
struct CheckRound {
  std::vector<StoredCheck> checks;

  int polls() const;
};

/// Runs every check of `plan` to its end: the first requests one after the
/// other, then, while any check is still running, one wait of the poll
/// interval and a round of one poll per running check, in order, so the
/// service never has two requests of the run at once nor two of a check
/// within an interval. A check still running `run.check_timeout_s` after its
/// first request (0: no limit) throws RunError(kExitService) naming its file
/// and the limit; any other failure ends the phase as it ends a request.
/// The progress line, the clock of the time limit and stderr are `seams`'.
/// Files a check completed stay in place. The queries start from
/// `run.query`, which is left as it was, so the phase may run again: each
/// call starts new checks and replaces their files.
CheckRound RunCheckPhase(const CheckPlan& plan, RunContext& run,
                         const RunSeams& seams,
                         std::span<const EndpointRow> table = EndpointTable);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_CHECK_PHASE_H_

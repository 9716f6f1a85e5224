/*
 * Runs a plan's checks against the service: it sends each first request in turn, then repeats a
 * wait and a round of polls until no check has a nonzero continue value. The state of each check
 * lives in one vector that is sized once, because the table rows made for requests point into its
 * strings. A time limit runs per check from its own first request; it bounds the waits here and is
 * passed on to each request as the time left. An exception leaves the phase at once, so a
 * CheckRound is returned only when all checks are complete.
 */
#include "run/check_phase.h"

#include <algorithm>
#include <cstring>

#include "base/messages.h"
#include "base/run_error.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/scan/convert_and_scan.h"
#include "retrieval/scan/poll_check_session.h"
#include "run/progress_line.h"

namespace toshokan {
namespace {

using Clock = std::chrono::steady_clock;

// A check on its way: its own query values (its ISBNs, its session), files
// and time limit.
struct RunningCheck {
  std::string xml_file;
  std::string text_file;
  // Carries the session from one request to the next; the scan and the polls update it.
  QuerySettings query;
  std::size_t books = 0;
  int polls = 0;
  // Nonzero while the service still works on the check; 0 means complete, and no more polls.
  int continue_value = 0;
  // Meaningful only with a time limit; with 0 it is just the start time and is not read.
  Clock::time_point deadline;
};

// The run's table with this check's files in the check row.
std::vector<EndpointRow> TableOf(std::span<const EndpointRow> table,
                                 const RunningCheck& check) {
  std::vector<EndpointRow> rows(table.begin(), table.end());
  // The rows borrow these pointers: `check` must outlive them, and its file names must not change
  // meanwhile.
  rows[kCheckRow].xml_file = check.xml_file.c_str();
  rows[kCheckRow].text_file = check.text_file.c_str();
  return rows;
}

[[noreturn]] void TimedOut(const RunningCheck& check, long limit_s) {
  throw RunError(kExitService,
                 // TRANSLATORS: the check's answer file (isbn0.xml) and the limit in
                 // seconds.
                 Format(_("%s: the check is still running after %s s, the check "
                          "time limit (TOSHOKAN_CHECK_TIMEOUT_S or "
                          "check_timeout_s; 0 for none)"),
                        {check.xml_file, std::to_string(limit_s)}));
}

// What the check's time limit leaves its next request, resends and all;
// nothing without a limit.
std::optional<std::chrono::milliseconds> TimeLeft(const RunningCheck& check,
                                                  const RunContext& run,
                                                  const RunSeams& seams) {
  if (run.check_timeout_s <= 0) return std::nullopt;
  // Held at 0, since earlier requests of the same round may have used up the time of a later
  // check.
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(check.deadline -
                                                                        seams.now()));
}

// The wait before a round of polls: the poll interval, cut short where a
// running check reaches its time limit first, which ends the phase.
void WaitForRound(const std::vector<RunningCheck>& checks, RunContext& run,
                  Waiter& waiter, const RunSeams& seams) {
  if (run.check_timeout_s > 0) {
    // The earliest deadline among checks still running; completed ones no longer count. The caller
    // waits only while a check runs, so one is always found.
    const RunningCheck* first = nullptr;
    for (const RunningCheck& check : checks) {
      if (check.continue_value != 0 &&
          (first == nullptr || check.deadline < first->deadline)) {
        first = &check;
      }
    }
    const long long left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(first->deadline -
                                                              seams.now())
            .count();
    if (left_ms <= 0) TimedOut(*first, run.check_timeout_s);
    // With a limit of 1000 ms and an interval of 400, two waits leave 200 ms: that is waited out
    // and the phase ends without a third poll. When exactly one interval is left, the full wait is
    // taken and the round still goes ahead.
    if (left_ms < run.poll_interval_ms) {
      waiter.Wait(static_cast<long>(left_ms));
      TimedOut(*first, run.check_timeout_s);
    }
  }
  waiter.Wait(run.poll_interval_ms);
}

}  // namespace

int CheckRound::polls() const {
  int total = 0;
  for (const StoredCheck& check : checks) total += check.polls;
  return total;
}

CheckRound RunCheckPhase(const CheckPlan& plan, RunContext& run,
                         const RunSeams& seams,
                         std::span<const EndpointRow> table) {
  ProgressLine progress(seams.progress_on_stderr, seams.err, seams.stderr_columns);
  ProgressWaiter progress_waiter(*run.waiter, progress);
  // Waits go through the progress line only when it is shown; otherwise the run's own waiter is
  // used directly.
  Waiter& waiter = seams.progress_on_stderr ? progress_waiter : *run.waiter;

  std::vector<RunningCheck> checks(plan.checks.size());
  std::size_t books = 0;
  std::size_t books_done = 0;
  for (std::size_t k = 0; k < checks.size(); ++k) {
    RunningCheck& check = checks[k];
    check.xml_file = CheckFileName(table[kCheckRow].xml_file, k);
    check.text_file = CheckFileName(table[kCheckRow].text_file, k);
    // A copy per check, so that sessions do not mix and run.query stays as it was for another
    // call.
    check.query = run.query;
    check.query.isbn = plan.checks[k].isbns;
    // An empty systemid in the plan keeps the one from the run's query.
    if (!plan.checks[k].systemid.empty()) {
      check.query.systemid = plan.checks[k].systemid;
    }
    check.books = plan.checks[k].books;
    books += check.books;
  }

  for (RunningCheck& check : checks) {
    const std::vector<EndpointRow> rows = TableOf(table, check);
    std::string address =
        BuildRequestAddress(kCheckRow, check.query, run.service, rows).address;
    // Taken anew for each check just before its request, so time spent on earlier checks is not
    // charged to later ones.
    check.deadline = seams.now() + std::chrono::seconds(run.check_timeout_s);
    ResponseStream response = FetchResponse(*run.session, address, check.xml_file,
                                            run.max_answer_bytes, TimeLeft(check, run, seams));
    check.continue_value = ConvertAndScan(std::move(response), kCheckRow,
                                          RequestKind::kFirst, check.query,
                                          *run.console, rows);
    // A check may be complete with its first answer; its books then count before the first wait.
    if (check.continue_value == 0) books_done += check.books;
  }

  auto running = [&] {
    return std::any_of(checks.begin(), checks.end(), [](const RunningCheck& check) {
      return check.continue_value != 0;
    });
  };
  while (running()) {
    if (plan.reading_list) progress.CountBooks(books_done, books);
    progress.Show();
    // Flushed before the wait, so that the lines printed so far need not sit in a buffer during
    // it.
    run.console->Flush();
    WaitForRound(checks, run, waiter, seams);
    for (RunningCheck& check : checks) {
      if (check.continue_value == 0) continue;
      check.continue_value = PollCheckSession(kCheckRow, check.query, run,
                                              TableOf(table, check),
                                              TimeLeft(check, run, seams));
      ++check.polls;
      if (check.continue_value == 0) books_done += check.books;
    }
    // Counts one per round, however many checks were polled in it; the polls of each check are
    // counted above.
    progress.CountPoll();
  }

  CheckRound round;
  for (const RunningCheck& check : checks) {
    round.checks.push_back(
        {check.xml_file, check.text_file, check.query.session, check.polls});
  }
  return round;
}

}  // namespace toshokan

#ifndef TOSHOKAN_RUN_RUN_ROWS_H_
#define TOSHOKAN_RUN_RUN_ROWS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "retrieval/scan/run_context.h"
#include "run/check_phase.h"
#include "run/run_findings.h"
#include "run/run_seams.h"

namespace toshokan {

/// The rows of one run, asked one at a time through `run.session`: what the
/// plain run and --watch share. The check row is a round of checks of the
/// books (a reading list's, or the command line's ISBNs).
class RunRows {
 public:
  /// `books`: the reading list's ISBNs, or none for the command line's.
  RunRows(RunContext& run, const RunSeams& seams, const RunOptions& options,
          ReportSources& sources, std::optional<std::vector<std::string>> books)
      : run_(run), seams_(seams), options_(options), sources_(sources),
        books_(std::move(books)) {}

  /// Asks row `row` and stores its answer; the check row is AskChecks. The
  /// answer to the point gives, under --near, the systems the check asks.
  void Ask(std::size_t row);

  /// Every check of the books, polled together until each is complete.
  /// Returns the stored check answers (XML file names) in order.
  std::vector<std::string> AskChecks();

  /// What the last round of checks stored; the summary reads their files.
  const CheckRound& checks() const { return checks_; }

 private:
  RunContext& run_;
  const RunSeams& seams_;
  const RunOptions& options_;
  ReportSources& sources_;
  std::optional<std::vector<std::string>> books_;
  CheckRound checks_;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_RUN_ROWS_H_

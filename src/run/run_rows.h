#ifndef TOSHOKAN_RUN_RUN_ROWS_H_
#define TOSHOKAN_RUN_RUN_ROWS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "config/system_cache.h"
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
        books_(std::move(books)), cached_(ReadSystemCache(seams.env)) {}

  /// Asks row `row` and stores its answer; the check row is AskChecks. The
  /// answer to the point gives, under --near, the systems the check asks;
  /// the prefecture's, under --all-systems. The systems a list names go to
  /// the cache, and a prefecture list without a library may name the
  /// prefecture of a place the word is.
  void Ask(std::size_t row);

  /// Every check of the books, polled together until each is complete;
  /// then a line for each system the service could not check, suggesting
  /// the id meant. Returns the stored check answers (XML file names) in
  /// order.
  std::vector<std::string> AskChecks();

  /// What the last round of checks stored; the summary reads their files.
  const CheckRound& checks() const { return checks_; }

 private:
  RunContext& run_;
  const RunSeams& seams_;
  const RunOptions& options_;
  ReportSources& sources_;
  /// After the prefecture's list: the hint for a word that is a place, and
  /// (--all-systems) the systems to check.
  void AfterPrefectureList(const std::vector<KnownSystem>& listed);
  /// The check plan of the books.
  CheckPlan Plan() const;

  std::optional<std::vector<std::string>> books_;
  CheckRound checks_;
  std::vector<KnownSystem> cached_;      // seen by earlier runs
  std::vector<KnownSystem> listed_;      // named by this run's lists
  std::vector<std::string> prefecture_systems_;  // --all-systems
};

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_RUN_ROWS_H_

#ifndef TOSHOKAN_RUN_RUN_FINDINGS_H_
#define TOSHOKAN_RUN_RUN_FINDINGS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "retrieval/answers/nearby.h"

#include "report/book_titles.h"
#include "report/json_report.h"
#include "report/trip_plan.h"
#include "run/check_phase.h"
#include "query/endpoint_table.h"
#include "cli/options.h"
#include "query/query_settings.h"

namespace toshokan {

/// The sources of the reports (--json and --brief): the stored answers the
/// run's rows leave, read back with the XML parser once their row is done,
/// one library at a time.
class ReportSources {
 public:
  using ErrorLine = std::function<void(std::string_view)>;

  /// `warn` receives whole stderr lines.
  ReportSources(const RunOptions& options, ErrorLine warn);

  /// After row `row` (not the check row) is done. Returns, for the answer to
  /// the point under --json or --near, the nearest libraries that have a
  /// system (at most --near's count): what --near chooses the systems from.
  /// Under --near an answer to the point that is not well-formed XML throws
  /// (there is nothing to choose from); any other answer that is not is left
  /// out of the reports.
  std::vector<NearbyLibrary> AfterRow(std::size_t row, const QuerySettings& query,
                                      std::span<const EndpointRow> table);

  /// After every check is complete: their books, in order, and their polls.
  void AfterChecks(const CheckRound& checks);
  /// A new check of the same books (--watch): its books and polls count
  /// from nothing.
  void StartCheck() {
    document_.polls = 0;
    document_.check_more = nlohmann::ordered_json::object();
    check_files_.clear();
    check_errors_.clear();
  }

  /// A check is complete and stored in `xml_file`: --json and --brief read
  /// the checks in this order.
  void CheckCompleted(const std::string& xml_file);

  /// Keys of the document's "check" after "books", in their order.
  nlohmann::ordered_json& check_more() { return document_.check_more; }

  /// What the reading list names the books; it must outlive the sources.
  void set_titles(const BookTitles* titles) { titles_ = titles; }

  /// Writes the --json document of the run to `out` as it is built, with
  /// `plan` as its "plan" when given. The check answers are read once
  /// before the first piece: the books of one that is not well-formed XML
  /// are left out (null when no check answer can be read), as a library
  /// list's part is, and the document's "errors" names each such answer.
  void WriteDocument(const QuerySettings& query, const JsonSink& out,
                     const TripPlan* plan = nullptr);

  /// The --brief report of the run, without the answers that are not
  /// well-formed XML; on a terminal its last screen is cut to `columns`
  /// (0: not cut).
  void PrintBrief(const QuerySettings& query, Console& console,
                  std::size_t columns = 0);

  /// The --plan of the books of the last checks that can be read.
  TripPlan MakePlan(const QuerySettings& query);

  /// Prints `plan` as lines.
  void PrintPlan(const TripPlan& plan, Console& console) const;

 private:
  /// Runs `read` over the stored answer `file`. An answer that is not
  /// well-formed XML is noted as unread (one stderr line, an "errors"
  /// entry): false, then and for every later read of it.
  bool Read(const std::string& file, const std::function<void()>& read);
  /// Whether `file` is known to be unreadable.
  bool Unread(const std::string& file) const;
  /// The check files that can be read, in order.
  std::vector<std::string> ReadableChecks();
  /// The answer to the point, when it can be read.
  std::optional<std::string> ReadableGeo();

  RunOptions options_;
  ErrorLine warn_;
  RunDocument document_;
  std::optional<std::string> pref_file_;
  std::optional<std::string> geo_file_;
  std::vector<std::string> check_files_;  // in the order they completed
  std::optional<std::string> check_session_;  // once the checks are done
  // The answers that could not be read: the library lists' for the run,
  // the checks' for the round.
  std::vector<UnreadAnswer> list_errors_;
  std::vector<UnreadAnswer> check_errors_;
  const BookTitles* titles_ = nullptr;
};

/// The percent-encoded search word as text.
std::string DecodeSearchWord(std::string_view encoded);

/// Where a JSON document goes: `out`, on a terminal with the C1 controls a
/// terminal would obey escaped (EscapingC1Controls); redirected, with the
/// service's bytes.
JsonSink JsonDocumentSink(const Console::Sink& out, bool out_is_terminal);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_RUN_FINDINGS_H_

#ifndef TOSHOKAN_RUN_WATCH_H_
#define TOSHOKAN_RUN_WATCH_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/book_titles.h"
#include "report/report_text.h"
#include "retrieval/answers/library_answers.h"
#include "run/run_findings.h"
#include "run/run_rows.h"
#include "run/run_seams.h"

namespace toshokan {

/// The lending status a book must have somewhere for the watch to end.
inline constexpr std::string_view kAvailableStatus = "貸出可";

/// Failed rounds in a row that end a watch.
inline constexpr int kWatchFailedRoundsLimit = 3;

/// "2026-12-24 18:00".
std::string FormatDateAndMinute(const std::tm& time);

/// "18:00".
std::string FormatMinute(const std::tm& time);

/// True when some library holds some book with the status 貸出可.
bool AnyAvailable(const std::vector<CheckedBook>& books);

/// What the rounds so far have said of each library, by book and system;
/// a system that could not be asked in a round keeps what an earlier round
/// said of it, and one a round no longer lists is forgotten. Each library
/// is kept as its name and status alone, back to back in one buffer a
/// system, and a round is paired with the one before by a sort of the
/// names, so a round costs about what reading its answer costs.
class LendingStatuses {
 public:
  /// Takes in one round's books and returns a line per change since the
  /// statuses taken in before (UTF-8, without the time or a line end):
  /// "4334926940  中央 (Chiba_Kisarazu): 貸出中 → 貸出可". A library that
  /// has come or gone in a system asked both times shows "-" on the side
  /// it is missing from; a system asked for the first time gives no line.
  std::vector<std::string> TakeRound(const std::vector<CheckedBook>& books);

  /// The same, read as it streams: StartRound, then for each system of each
  /// book StartSystem, AddLibrary for each library, EndSystem; then
  /// EndRound, which hands each change line to `line` in order. Nothing
  /// taken in counts until EndRound: a round whose answer cannot be read to
  /// its end is dropped by starting the next.
  void StartRound();
  void StartSystem(std::string_view isbn, std::string_view systemid);
  void AddLibrary(std::string_view name, std::string_view status);
  void EndSystem(bool asked);
  void EndRound(const std::function<void(std::string_view line)>& line);

  /// The title a change line shows after the ISBN ("" for none).
  std::function<std::string_view(std::string_view isbn)> title_of;

 private:
  using Key = std::pair<std::string, std::string>;  // isbn, systemid
  /// A system's libraries: "name\0" then a status byte (an index into
  /// words_, or kOtherWord followed by the word and "\0"), one after the
  /// other; `starts` says where each begins.
  struct Listing {
    std::string bytes;
    std::vector<std::uint32_t> starts;
  };
  struct Entry {
    std::string_view name;
    std::string_view status;
  };
  static constexpr unsigned char kOtherWord = 0xFF;

  Entry At(const Listing& listing, std::size_t i) const;
  void Compare(const Key& key, const Listing& before, const Listing& now);

  std::map<Key, Listing> known_;
  // The round being taken in.
  std::map<Key, Listing> round_;
  std::vector<Key> listed_;       // every system listed, asked or not
  Key key_;
  Listing listing_;
  std::string lines_;  // the round's change lines, each ending in "\n"
  // The short status words seen, so that a library's status is one byte; at
  // most kOtherWord of them, any other stands in the listing as it is.
  std::vector<std::string> words_;
};

/// What a watch does with the run's check and its output, each a narrow
/// callable so that the watch does not depend on how the check is made.
struct WatchSteps {
  /// One whole round of the check: new sessions, polled to completion, the
  /// stored answers replaced. Returns the stored check answers (XML file
  /// names) in order. A failure throws RunError as a run's would.
  std::function<std::vector<std::string>()> check_round;
  /// Receives each change line, in UTF-8, ending in a line feed; empty:
  /// no change lines (--json).
  std::function<void(std::string_view utf8_line)> change_line;
  /// The title of the book sent as an ISBN, shown after it in the change
  /// lines; empty (or none) where the list names no title.
  std::function<std::string_view(std::string_view isbn)> title_of;
  /// Called after every round that was answered, the one that found the
  /// book included (--json prints the round's document there).
  std::function<void()> round_done;
  /// Lets stdout out, before each wait.
  std::function<void()> flush;
};

/// Runs `steps.check_round` again every `interval_s` seconds until a round
/// finds a book that can be borrowed, and returns after that round (its
/// change lines and, on a terminal stdout, the bell are out; the summary is
/// the caller's). It waits through `seams.waiter` (Ctrl-C or a signal ends a
/// wait with RunError), stamps its lines with `seams.clock` and shows the
/// wait on the progress line where `seams` has one. A round that fails with
/// RunError(kExitService) is one stderr line with the time and the reason,
/// and the next round comes at the usual time; the
/// kWatchFailedRoundsLimit-th in a row throws RunError(kExitService). Any
/// other error ends the watch at once.
void WatchUntilAvailable(long interval_s, const WatchSteps& steps,
                         const RunSeams& seams);

/// --watch over the rows of a run, through `rows.session`: the rows before
/// the check are asked until they have answered once; then each round asks
/// every check anew from `query`, every `interval_s` seconds, until a book can
/// be borrowed. Under --json each answered round's document is one line on
/// `seams.out`; otherwise the change lines go to `changes`. `console` is let
/// out before each wait.
/// The change lines name a book by `titles` too; under --json --plan the
/// round that ends the watch has the plan in its document.
void WatchRows(RunRows& rows, ReportSources& sources, const QuerySettings& query,
               bool json, long interval_s, Console& console, Console& changes,
               const RunSeams& seams, const BookTitles& titles, bool plan);

/// Passes a JSON document on, piece by piece as it comes, without the white
/// space between its tokens, so that it stands on one line (JSON Lines).
class JsonLineFilter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit JsonLineFilter(Sink out) : out_(std::move(out)) {}

  void Feed(std::string_view piece);
  /// Ends the line.
  void Finish();

 private:
  Sink out_;
  bool in_string_ = false;
  bool escaped_ = false;
};

/// A whole JSON document on one line, ending in a line feed.
std::string JsonOnOneLine(std::string_view document);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_WATCH_H_

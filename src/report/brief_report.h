#ifndef TOSHOKAN_REPORT_BRIEF_REPORT_H_
#define TOSHOKAN_REPORT_BRIEF_REPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "report/book_titles.h"
#include "retrieval/answers/nearby.h"

namespace toshokan {

/// Where --brief reads from: the stored check answers, in order, and the
/// answer to the point for the distances.
struct BriefSources {
  std::vector<std::string> check_files;
  std::optional<std::string> geo_file;
  std::optional<GeoPoint> point;
  /// What the reading list names the books; nullptr for nothing.
  const BookTitles* titles = nullptr;
  /// The terminal's width for the screen at the end; 0 when unknown.
  std::size_t columns = 0;
};

/// Prints one block per book of the check answers, in their order:
///
///   4334926940  available at 3 of 12 libraries
///     貸出可  山内 (Kanagawa_Yokohama, 1.2 km), 中央 (Chiba_Kisarazu)
///     貸出中  5 libraries · 館内のみ 2 · 蔵書なし 2
///     Error  No_Such_System
///     reserve: https://...
///
/// The libraries that lend the book now come nearest first where the answer
/// to the point places them (by system id and library key), the others in
/// the answer's order; the other status words are counted, in the order of
/// their states. A book no library lends now gets one line,
/// "ISBN  not available now: 貸出中 at 5, 蔵書なし at 7". Systems the
/// service answered Error for are named, and each reservation address the
/// answer gives has a line. A book the list names a title for has it after
/// the ISBN, cut to kBriefTitleColumns with "…".
///
/// With more than one book, the blocks end with a screen of the books that
/// can be borrowed now: an empty line, "N of M books can be borrowed now:",
/// and a line for each such book, "  ISBN  TITLE  LIBRARY (SYSTEM, 1.2 km)
/// and K more" (its nearest library). On a terminal the columns line up by
/// display width and the lines are cut to `columns`; elsewhere nothing is
/// cut and the columns are parted by two spaces. A stored answer that
/// cannot be read throws RunError as StoredAnswer does.
void PrintBriefReport(const BriefSources& sources, Console& console);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_BRIEF_REPORT_H_

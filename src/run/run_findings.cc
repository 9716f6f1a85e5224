/*
 * Gathers what a run's stored answers hold and hands it to the reports. AfterRow and AfterChecks
 * note the answer files as they arrive, together with some findings for the JSON document;
 * WriteDocument, PrintBrief and MakePlan read the files again when a report is wanted. Apart from
 * the --near lookup, these reads pass through Read, which turns an answer that is not well-formed
 * into one warning and an entry in the error lists, so the rest of the report can still be made.
 */
#include "run/run_findings.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "base/messages.h"
#include "report/brief_report.h"
#include "retrieval/storage/stored_answer.h"
#include "report/report_text.h"
#include "retrieval/storage/run_folder.h"

namespace toshokan {
namespace {

// The books of the check answers, each once with the systems of every
// answer that has it, in order. The answers are held to be merged: the
// systems of one prefecture are few.
std::vector<CheckedBook> MergedBooks(const std::vector<std::string>& files) {
  std::vector<CheckedBook> merged;
  for (const std::string& file : files) {
    for (CheckedBook& book : ReadCheckAnswer(file)) {
      // A linear search keeps the books in the order they were first met. If one file has book X
      // in system A and the next has X in B, the result is one X with A, then B; systems are
      // appended without a check for repeats.
      auto same = std::find_if(merged.begin(), merged.end(),
                               [&](const CheckedBook& earlier) {
                                 return earlier.isbn == book.isbn;
                               });
      if (same == merged.end()) {
        merged.push_back(std::move(book));
      } else {
        for (CheckedSystem& system : book.systems) {
          same->systems.push_back(std::move(system));
        }
      }
    }
  }
  return merged;
}

// AfterRow tells the answers apart by these positions alone, so they must match the order of the
// endpoint table.
constexpr std::size_t kPrefRow = 0;
constexpr std::size_t kGeoRow = 1;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lets DecodeSearchWord tell a bad digit from the digit 0.
  return -1;
}

}  // namespace

std::string DecodeSearchWord(std::string_view encoded) {
  std::string word;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Both digits must lie inside the text; a percent sign without two hex digits after it is
    // copied as it stands, so 50% stays 50%.
    if (encoded[i] == '%' && i + 2 < encoded.size() &&
        HexValue(encoded[i + 1]) >= 0 && HexValue(encoded[i + 2]) >= 0) {
      // For %e6 this is 14 * 16 + 6 = 230, one byte of a UTF-8 character.
      word += static_cast<char>(HexValue(encoded[i + 1]) * 16 +
                                HexValue(encoded[i + 2]));
      // The loop's own step passes the third character.
      i += 2;
    } else {
      word += encoded[i];
    }
  }
  return word;
}

ReportSources::ReportSources(const RunOptions& options, ErrorLine warn)
    : options_(options), warn_(std::move(warn)) {}

// Called with the index of the row just answered. Only the geo row can return libraries, those
// whose systems --near is to check; other rows give an empty list.
std::vector<NearbyLibrary> ReportSources::AfterRow(
    std::size_t row, const QuerySettings& query,
    std::span<const EndpointRow> table) {
  if (row == kPrefRow) {
    // Noted without --json too, though only WriteDocument reads it later.
    pref_file_ = table[row].xml_file;
    if (options_.json) {
      document_.prefecture_unread = !Read(*pref_file_, [&] {
        document_.prefecture = CountLibraries(*pref_file_);
      });
    }
  } else if (row == kGeoRow) {
    geo_file_ = table[row].xml_file;
    std::vector<NearbyLibrary> with_system;
    auto find = [&] {
      NearbyFindings found = FindNearby(
          *geo_file_, ParseGeoPoint(query.geocode),
          options_.json ? kNearbyRoom : 0, static_cast<std::size_t>(options_.near));
      document_.nearby = std::move(found.nearest);
      with_system = std::move(found.nearest_with_system);
    };
    // Called outside Read on purpose of the flow: an answer that is not well-formed throws to the
    // caller here, while the --json branch only marks it unread.
    if (options_.near != 0) {
      // The systems to check come from this answer: without it there is
      // nothing to check.
      find();
    } else if (options_.json) {
      document_.nearby_unread = !Read(*geo_file_, find);
    }
    return with_system;
  }
  return {};
}

void ReportSources::AfterChecks(const CheckRound& checks) {
  document_.polls = checks.polls();
  // Left unset when there were no checks, which WriteDocument takes as the sign to use the query's
  // session.
  if (!checks.checks.empty()) check_session_ = checks.checks.front().session;
  for (const StoredCheck& check : checks.checks) CheckCompleted(check.xml_file);
  if (options_.isbn_file || options_.all_systems) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const StoredCheck& check : checks.checks) {
      nlohmann::ordered_json one = nlohmann::ordered_json::object();
      // The name alone: the document reads the same whichever --dir.
      one["file"] = FileNameOf(check.xml_file);
      // A check without a session is written as null, so each entry has the same keys.
      one["session"] = check.session.empty()
                           ? nlohmann::ordered_json(nullptr)
                           : nlohmann::ordered_json(check.session);
      one["polls"] = check.polls;
      list.push_back(std::move(one));
    }
    document_.check_more["checks"] = std::move(list);
  }
}

// Adds the file to check_files_, by which Read knows it as a check answer, so this must come
// before the file is read. The time is overwritten on each call and ends as that of the last check
// recorded.
void ReportSources::CheckCompleted(const std::string& xml_file) {
  check_files_.push_back(xml_file);
  document_.checked_at = Rfc3339Utc(std::time(nullptr));
}

bool ReportSources::Read(const std::string& file,
                         const std::function<void()>& read) {
  // A file that failed once is not opened again, so its warning appears once however many reports
  // ask for it.
  if (Unread(file)) return false;
  try {
    read();
    return true;
  } catch (const AnswerNotWellFormed& error) {
    // Kept in two lists so that WriteDocument can put the errors of list answers before those of
    // checks. Exceptions of other types pass through.
    const bool check = std::find(check_files_.begin(), check_files_.end(),
                                 file) != check_files_.end();
    (check ? check_errors_ : list_errors_).push_back({file, error.reason()});
    // TRANSLATORS: the message that the file is not well-formed XML.
    warn_("toshokan: " + Format(_("%s; what it holds is left out"), {error.what()}) + "\n");
    return false;
  }
}

bool ReportSources::Unread(const std::string& file) const {
  for (const std::vector<UnreadAnswer>* errors : {&list_errors_, &check_errors_}) {
    for (const UnreadAnswer& error : *errors) {
      if (error.file == file) return true;
    }
  }
  return false;
}

std::vector<std::string> ReportSources::ReadableChecks() {
  std::vector<std::string> readable;
  for (const std::string& file : check_files_) {
    // The steps are empty: the scan only finds out whether the file can be read to its end.
    if (Read(file, [&] { ScanCheckAnswer(file, CheckAnswerSteps()); })) {
      readable.push_back(file);
    }
  }
  return readable;
}

std::optional<std::string> ReportSources::ReadableGeo() {
  // The count is dropped; what matters is whether counting got through the file.
  if (geo_file_ && Read(*geo_file_, [&] { CountLibraries(*geo_file_); })) return geo_file_;
  return std::nullopt;
}

void ReportSources::WriteDocument(const QuerySettings& query,
                                  const JsonSink& out, const TripPlan* plan) {
  document_.titles = titles_;
  // Cleared first, so a call without a plan does not repeat the plan of an earlier one.
  document_.plan.reset();
  if (plan) document_.plan = TripPlanJson(*plan);
  document_.point = ParseGeoPoint(query.geocode);
  document_.search_word = DecodeSearchWord(query.pref);
  // The first check's session names the run's; without a check, what the
  // earlier rows left.
  const std::string& session = check_session_ ? *check_session_ : query.session;
  if (!session.empty()) document_.session = session;
  // Empty only if no check was recorded; the time of writing then stands in.
  if (document_.checked_at.empty()) {
    document_.checked_at = Rfc3339Utc(std::time(nullptr));
  }
  LibraryPlaces places;
  CheckAnswerSteps wanted;
  // Collects the libraries whose places are wanted during the same scan that tests each file, so
  // the list answers below are searched for those only.
  wanted.library = [&places](const CheckedSystem& system,
                             CheckedLibrary& library) {
    if (system.systemid && library.name) {
      places.Want(*system.systemid, *library.name);
    }
  };
  std::vector<std::string> readable;
  for (const std::string& file : check_files_) {
    if (Read(file, [&] { ScanCheckAnswer(file, wanted); })) readable.push_back(file);
  }
  if (!places.empty()) {
    // The answer to the point first: it gives distances.
    if (geo_file_) {
      Read(*geo_file_, [&] {
        places.Fill(*geo_file_, document_.point, LibraryPlaces::Distances::kMeasured);
      });
    }
    if (pref_file_) {
      Read(*pref_file_, [&] {
        places.Fill(*pref_file_, document_.point, LibraryPlaces::Distances::kNotMeasured);
      });
    }
  }
  // True only if there were checks and none could be read; one readable file of two leaves it
  // false.
  document_.books_unread = readable.empty() && !check_files_.empty();
  // Copied after the reads above, since each of them may add an error.
  document_.errors = list_errors_;
  document_.errors.insert(document_.errors.end(), check_errors_.begin(),
                          check_errors_.end());
  if (!options_.all_systems) {
    WriteJsonDocument(document_, BooksOfFiles(readable), places, out);
    return;
  }
  // Under --all-systems a book is checked in every group of systems: its
  // entry gathers them, in check order.
  const std::vector<CheckedBook> merged = MergedBooks(readable);
  WriteJsonDocument(document_, BooksOf(merged), places, out);
}

void ReportSources::PrintBrief(const QuerySettings& query, Console& console,
                               std::size_t columns) {
  // Both lookups go through Read, so a broken answer is left out of the brief report and warned
  // of, not fatal.
  BriefSources sources{ReadableChecks(), ReadableGeo(), ParseGeoPoint(query.geocode)};
  sources.titles = titles_;
  sources.columns = columns;
  PrintBriefReport(sources, console);
}

TripPlan ReportSources::MakePlan(const QuerySettings& query) {
  return MakeTripPlan({ReadableChecks(), ReadableGeo(), ParseGeoPoint(query.geocode)});
}

void ReportSources::PrintPlan(const TripPlan& plan, Console& console) const {
  // Stands in when no titles were set, so the formatter gets a table either way.
  static const BookTitles kNoTitles;
  PrintUtf8Text(console, FormatTripPlan(plan, titles_ ? *titles_ : kNoTitles));
}

// Only a terminal gets the wrapped sink; a file or pipe receives the document through the caller's
// sink unchanged.
JsonSink JsonDocumentSink(const Console::Sink& out, bool out_is_terminal) {
  return out_is_terminal ? EscapingC1Controls(out) : out;
}

}  // namespace toshokan

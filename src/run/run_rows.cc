/*
 * Asks one row of the endpoint table at a time and carries what its answer reveals over to the
 * later rows. The list rows must be asked before the check row: they fill in the geocode, the
 * systems to check and the names used for suggestions, and Plan reads these when the checks are
 * made. Each answer is stored as a file first, and the systems are then read back from that file.
 */
#include "run/run_rows.h"

#include "base/run_error.h"
#include "query/check_split.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/scan/convert_and_scan.h"
#include "run/known_systems.h"
#include "run/run_findings.h"
#include "run/system_choice.h"
#include "run/unchecked_systems.h"

namespace toshokan {
namespace {

constexpr std::size_t kPrefRow = 0;
constexpr std::size_t kGeoRow = 1;

}  // namespace

void RunRows::Ask(std::size_t row) {
  if (row == kCheckRow) {
    AskChecks();
    return;
  }
  const RequestAddress built =
      BuildRequestAddress(row, run_.query, run_.service, seams_.table);
  // The point asked about, the default one too, is the point the reports
  // measure from.
  if (row == kGeoRow) run_.query.geocode = built.value;
  ResponseStream response = FetchResponse(*run_.session, built.address,
                                          seams_.table[row].xml_file,
                                          run_.max_answer_bytes);
  // Has to finish before SystemsOfAnswer below, which reads the row's stored XML file.
  ConvertAndScan(std::move(response), row, RequestKind::kFirst, run_.query,
                 *run_.console, seams_.table);
  const std::vector<KnownSystem> listed =
      SystemsOfAnswer(seams_.table[row].xml_file);
  // cached_ was read in the constructor, so it keeps only what earlier runs saw; this run's
  // systems are gathered in listed_.
  AddToSystemCache(seams_.env, listed);
  listed_.insert(listed_.end(), listed.begin(), listed.end());
  if (row == kPrefRow) AfterPrefectureList(listed);
  const std::vector<NearbyLibrary> nearest =
      sources_.AfterRow(row, run_.query, seams_.table);
  if (row == kGeoRow && options_.near != 0) {
    ChooseNearestSystems(nearest, options_.near, run_.query, run_.service,
                         seams_.table, seams_.err);
  }
}

// An empty list is an error only under --all-systems, where it leaves nothing to check; otherwise
// the run goes on, with a hint if there is one.
void RunRows::AfterPrefectureList(const std::vector<KnownSystem>& listed) {
  if (listed.empty()) {
    // A place the reader knows by name lies in a prefecture the word
    // should have named.
    std::optional<std::string> hint =
        PlaceHint(DecodeSearchWord(run_.query.pref), cached_);
    if (options_.all_systems) {
      throw RunError(kExitService,
                     hint ? *hint
                          : NoLibraryForWordLine(seams_.table[kPrefRow].xml_file));
    }
    if (hint) seams_.err("toshokan: " + *hint + "\n");
  }
  if (options_.all_systems) {
    // Replaced rather than added to, so asking the row again does not check a system twice,
    // whereas listed_ keeps growing.
    prefecture_systems_.clear();
    for (const KnownSystem& system : listed) {
      prefecture_systems_.push_back(system.systemid);
    }
  }
}

CheckPlan RunRows::Plan() const {
  if (options_.all_systems) {
    std::vector<std::string> books;
    if (books_) {
      books = *books_;
    } else {
      // A list shorter than 10 characters gives way to the default one. The loop then cuts at
      // commas: "4334926940,4880861561" yields the first 10 characters, drops 11, and takes the
      // rest as the last book.
      std::string_view list = run_.query.isbn.size() < 10
                                  ? std::string_view(kDefaultIsbn)
                                  : std::string_view(run_.query.isbn);
      for (;;) {
        std::size_t comma = list.find(',');
        books.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    }
    CheckPlan plan = SplitSystemsIntoChecks(books, prefecture_systems_,
                                            run_.query, run_.service,
                                            seams_.table);
    plan.reading_list = books_.has_value();
    return plan;
  }
  return books_ ? SplitIntoChecks(*books_, run_.query, run_.service, seams_.table)
                : SingleCheck(run_.query);
}

std::vector<std::string> RunRows::AskChecks() {
  // Replaces the previous round, so checks() shows only the latest one.
  checks_ = RunCheckPhase(Plan(), run_, seams_, seams_.table);
  std::vector<KnownSystem> known = listed_;
  known.insert(known.end(), cached_.begin(), cached_.end());
  std::vector<std::string> files;
  for (const StoredCheck& check : checks_.checks) {
    for (const std::string& systemid : SystemsNotChecked(check.xml_file)) {
      seams_.err("toshokan: " + UnknownSystemLine(systemid, known) + "\n");
    }
    files.push_back(check.xml_file);
  }
  sources_.AfterChecks(checks_);
  return files;
}

}  // namespace toshokan

#include "run/run_rows.h"

#include "query/check_split.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/scan/convert_and_scan.h"
#include "run/system_choice.h"
#include "run/unchecked_systems.h"

namespace toshokan {
namespace {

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
  ConvertAndScan(std::move(response), row, RequestKind::kFirst, run_.query,
                 *run_.console, seams_.table);
  const std::vector<NearbyLibrary> nearest =
      sources_.AfterRow(row, run_.query, seams_.table);
  if (row == kGeoRow && options_.near != 0) {
    ChooseNearestSystems(nearest, options_.near, run_.query, run_.service,
                         seams_.table, seams_.err);
  }
}

std::vector<std::string> RunRows::AskChecks() {
  const CheckPlan plan =
      books_ ? SplitIntoChecks(*books_, run_.query, run_.service, seams_.table)
             : SingleCheck(run_.query);
  checks_ = RunCheckPhase(plan, run_, seams_, seams_.table);
  std::vector<std::string> files;
  for (const StoredCheck& check : checks_.checks) {
    WarnOfSystemsNotChecked(check.xml_file, seams_.err);
    files.push_back(check.xml_file);
  }
  sources_.AfterChecks(checks_);
  return files;
}

}  // namespace toshokan

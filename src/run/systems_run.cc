/*
 * Makes one request, then reads the library systems back from the stored answer and prints them as
 * lines or as one JSON document. `options.near` settles the row once, and that row selects the
 * request, the answer file and the way it is read. An answer without systems throws before
 * anything is listed.
 */
#include "run/systems_run.h"

#include <string>

#include "base/run_error.h"
#include "report/systems_report.h"
#include "retrieval/http/client_message.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/scan/convert_and_scan.h"
#include "run/known_systems.h"
#include "run/run_findings.h"

namespace toshokan {
namespace {

// Positions in `table`: they must follow the order of its rows.
constexpr std::size_t kPrefRow = 0;
constexpr std::size_t kGeoRow = 1;

}  // namespace

int RunSystems(const RunOptions& options, RunContext& run,
               std::span<const EndpointRow> table,
               const std::function<std::unique_ptr<HttpSession>()>& open_session,
               const Console::Sink& out, Console& listing,
               const SystemsRunHelp& help, std::size_t columns) {
  const bool nearby = options.near != 0;
  const std::size_t row = nearby ? kGeoRow : kPrefRow;
  // A table too short for the row ends the run as a success, with no request sent.
  if (CountEndpointRows(table) <= row) return kExitOk;
  // Composed (and checked to fit) before the one request.
  const RequestAddress built = BuildRequestAddress(row, run.query, run.service, table);
  const std::string& address = built.address;
  {
    std::unique_ptr<HttpSession> session = open_session();
    // Only borrowed: the local unique_ptr owns the session, which ends with this block.
    run.session = session.get();
    ResponseStream response = FetchResponse(*run.session, address,
                                            table[row].xml_file,
                                            run.max_answer_bytes);
    ConvertAndScan(std::move(response), row, RequestKind::kFirst, run.query,
                   *run.console, table);
    run.session = nullptr;
  }

  const std::string xml_file = table[row].xml_file;
  // Called before the systems are read, so the caller hears of the file even when the list proves
  // empty and the run throws.
  if (help.stored) help.stored(xml_file);
  std::vector<ListedSystem> systems;
  SystemsQuery query;
  query.nearby = nearby;
  if (nearby) {
    query.point = ParseGeoPoint(built.value);
    systems = SystemsNearby(
        FindNearby(xml_file, query.point, 0,
                   static_cast<std::size_t>(options.near))
            .nearest_with_system);
    if (systems.empty()) {
      throw RunError(kExitService,
                     xml_file + " names no library with a library system near " +
                         PrintableLine(built.value));
    }
  } else {
    query.search_word = DecodeSearchWord(run.query.pref);
    systems = SystemsOfList(xml_file);
    if (systems.empty()) {
      // A hint drawn from the known systems replaces the general message when there is one.
      std::optional<std::string> hint =
          PlaceHint(*query.search_word, help.known);
      throw RunError(kExitService,
                     hint ? *hint : NoLibraryForWordLine(xml_file));
    }
  }
  if (options.json) {
    out(FormatSystemsDocument(query, systems));
  } else {
    PrintSystems(systems, nearby, listing, columns);
  }
  listing.Flush();
  return kExitOk;
}

}  // namespace toshokan

#ifndef TOSHOKAN_RUN_SYSTEMS_RUN_H_
#define TOSHOKAN_RUN_SYSTEMS_RUN_H_

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "retrieval/http/http_client.h"
#include "query/endpoint_table.h"
#include "cli/options.h"
#include "config/system_cache.h"
#include "retrieval/scan/run_context.h"

namespace toshokan {

/// The run of --systems: only the prefecture request (under --near only the
/// request for the point), its answer stored as every answer is, then the
/// library systems it names, as lines on `listing` or (--json) one document
/// on `out`. A list that names no system is the service's doing: exit 2,
/// with what to try instead (the prefecture of a place a `known` system
/// holds).
/// `stored` is told the answer's file once it is in place. On a terminal
/// the lines are cut to `columns` (0: not cut). Returns the exit status.
struct SystemsRunHelp {
  std::vector<KnownSystem> known;
  std::function<void(const std::string& xml_file)> stored;
};
int RunSystems(const RunOptions& options, RunContext& run,
               std::span<const EndpointRow> table,
               const std::function<std::unique_ptr<HttpSession>()>& open_session,
               const Console::Sink& out, Console& listing,
               const SystemsRunHelp& help = {}, std::size_t columns = 0);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_SYSTEMS_RUN_H_

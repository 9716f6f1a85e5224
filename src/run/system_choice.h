#ifndef TOSHOKAN_RUN_SYSTEM_CHOICE_H_
#define TOSHOKAN_RUN_SYSTEM_CHOICE_H_

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "query/endpoint_table.h"
#include "query/query_settings.h"
#include "retrieval/answers/nearby.h"

namespace toshokan {

/// The query the pre-flight address test builds the rows from: where the
/// systems come from an answer (--near, --all-systems), the check row gets
/// the shortest system list it could get, since they are not known before.
QuerySettings PreflightQuery(const QuerySettings& query,
                             bool systems_from_an_answer);

/// --near's choice: puts into `query.systemid` as many of the systems of
/// `nearest_with_system` (nearest first, at most `near`) as the check request
/// has room for, and tells `warn` (whole stderr lines) which were left out.
/// With no system to check, or none that fits, throws RunError(kExitService)
/// naming the point or the system.
void ChooseNearestSystems(const std::vector<NearbyLibrary>& nearest_with_system,
                          int near, QuerySettings& query,
                          const ServiceAddress& service,
                          std::span<const EndpointRow> table,
                          const std::function<void(std::string_view)>& warn);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_SYSTEM_CHOICE_H_

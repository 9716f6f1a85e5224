#include "run/system_choice.h"

#include <string>

#include "base/messages.h"
#include "base/run_error.h"
#include "query/api_vocabulary.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

constexpr std::size_t kGeoRow = 1;

// The shortest system list the check row could get: what must fit before
// the first request when the real list comes from the answer to the point.
constexpr char kShortestSystemList[] = "___";
// The shortest ISBN list a check request is sent with: one ISBN-10.
constexpr std::size_t kShortestIsbnList = 10;

std::string Joined(const std::vector<std::string>& items, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += ',';
    joined += items[i];
  }
  return joined;
}

}  // namespace

QuerySettings PreflightQuery(const QuerySettings& query,
                             bool systems_from_an_answer) {
  QuerySettings preflight = query;
  if (systems_from_an_answer) preflight.systemid = kShortestSystemList;
  return preflight;
}

void ChooseNearestSystems(const std::vector<NearbyLibrary>& nearest_with_system,
                          int near, QuerySettings& query,
                          const ServiceAddress& service,
                          std::span<const EndpointRow> table,
                          const std::function<void(std::string_view)>& warn) {
  const std::vector<std::string> systems = NearestSystems(nearest_with_system, near);
  if (systems.empty()) {
    throw RunError(kExitService,
                   // TRANSLATORS: the answer file (geo0.xml) and the point (LON,LAT).
                   Format(_("%s names no library with a library system near %s; "
                            "nothing to check"),
                          {table[kGeoRow].xml_file, PrintableLine(query.geocode)}));
  }
  // As many of the nearest systems as the check request has room for: the
  // list comes from the service, so its length is not the user's doing.
  for (std::size_t count = systems.size(); count > 0; --count) {
    QuerySettings trial = query;
    trial.systemid = Joined(systems, count);
    try {
      BuildRequestAddress(kCheckRow, trial, service, table);
    } catch (const RunError&) {
      continue;
    }
    if (count < systems.size()) {
      std::vector<std::string> left(systems.begin() + count, systems.end());
      warn("toshokan: " +
           // TRANSLATORS: %1$s of the %2$s nearest systems fit; %3$s lists the
           // ids of the others.
           Format(_("the check request has room for %1$s of the %2$s nearest "
                    "library systems; left out: %3$s"),
                  {std::to_string(count), std::to_string(systems.size()),
                   ServiceTextForMessage(Joined(left, left.size()))}) +
           "\n");
    }
    query.systemid = Joined(systems, count);
    return;
  }
  // Found after two requests, so a fault of the service's (status 2), not a
  // usage error: an id longer than the shortest ISBN list leaves room for is
  // no library system's.
  const std::size_t longest_id =
      kIsbnLimit - kShortestIsbnList - std::string_view(api::kSystemIdKey).size();
  if (systems.front().size() > longest_id) {
    throw RunError(kExitService,
                   // TRANSLATORS: the answer file (geo0.xml), the id's length, the most
                   // a check request has room for.
                   Format(_("%1$s names the nearest library system with an id of "
                            "%2$s characters, more than a check request has room "
                            "for (%3$s); the service's answer is at fault"),
                          {table[kGeoRow].xml_file,
                           std::to_string(systems.front().size()),
                           std::to_string(longest_id)}));
  }
  throw RunError(kExitService,
                 // TRANSLATORS: the id of the nearest library system.
                 Format(_("the ISBN list leaves no room in the check request for "
                          "the nearest library system, %s; give fewer ISBNs"),
                        {ServiceTextForMessage(systems.front())}));
}

}  // namespace toshokan

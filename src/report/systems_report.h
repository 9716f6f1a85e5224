#ifndef TOSHOKAN_REPORT_SYSTEMS_REPORT_H_
#define TOSHOKAN_REPORT_SYSTEMS_REPORT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "retrieval/answers/nearby.h"

namespace toshokan {

/// One library system as --systems lists it.
struct ListedSystem {
  std::string systemid;
  std::optional<std::string> systemname;  // of its first (nearest) library
  std::uint64_t libraries = 0;            // its libraries in the list
  std::optional<double> distance_km;      // --near: of its nearest library
};

/// The systems of a prefecture's list, sorted by system id (byte order),
/// each with the number of its Library elements. Libraries without a
/// system id are left out.
std::vector<ListedSystem> SystemsOfList(const std::string& xml_file);

/// The distinct systems of `nearest` (nearest first, as FindNearby gives
/// them), in that order, each with its nearest library's distance and the
/// number of those libraries in it.
std::vector<ListedSystem> SystemsNearby(const std::vector<NearbyLibrary>& nearest);

/// One line per system: "Tokyo_Setagaya  世田谷区  16 libraries", or under
/// --near "Kanagawa_Yokohama  神奈川県横浜市  0.4 km". On a terminal the
/// columns line up by display width and a line is cut to `columns` (0: not
/// cut) with "…".
void PrintSystems(const std::vector<ListedSystem>& systems, bool nearby,
                  Console& console, std::size_t columns = 0);

/// What the JSON document of --systems says besides its systems.
struct SystemsQuery {
  std::optional<std::string> search_word;  // the prefecture list's (UTF-8)
  std::optional<GeoPoint> point;           // --near
  bool nearby = false;
};

/// The document {"schema": 1, "search_word": ..., "systems": [...]}; under
/// --near "point" instead of "search_word", and each system with its
/// "distance_km". One JSON text in UTF-8 ending in a line feed.
std::string FormatSystemsDocument(const SystemsQuery& query,
                                  const std::vector<ListedSystem>& systems);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_SYSTEMS_REPORT_H_

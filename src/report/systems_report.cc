/*
 * Gathers libraries into one ListedSystem per system id and shows the result as text or JSON.
 * SystemsOfList and SystemsNearby both take a system's name from its first library, count the rest
 * into it and skip libraries without an id; they differ in the order they give. PrintSystems and
 * FormatSystemsDocument take either list, and their nearby flag must match the builder used, as it
 * decides between a library count and a distance.
 */
#include "report/systems_report.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "report/display_width.h"
#include "report/json_report.h"
#include "report/report_text.h"
#include "retrieval/answers/library_answers.h"

namespace toshokan {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// The map yields both the grouping and the byte order of the ids. Only a system's first library
// sets the name: if that one has none, a later library's name does not fill it in.
std::vector<ListedSystem> SystemsOfList(const std::string& xml_file) {
  std::map<std::string, ListedSystem> by_id;
  ForEachLibrary(xml_file, [&by_id](ListedLibrary& library) {
    if (!library.systemid || library.systemid->empty()) return;
    auto [it, added] = by_id.try_emplace(*library.systemid);
    ListedSystem& system = it->second;
    if (added) {
      system.systemid = *library.systemid;
      system.systemname = std::move(library.systemname);
    }
    ++system.libraries;
  });
  std::vector<ListedSystem> systems;
  systems.reserve(by_id.size());
  for (auto& [id, system] : by_id) systems.push_back(std::move(system));
  return systems;
}

std::vector<ListedSystem> SystemsNearby(
    const std::vector<NearbyLibrary>& nearest) {
  std::vector<ListedSystem> systems;
  for (const NearbyLibrary& entry : nearest) {
    const ListedLibrary& library = entry.library;
    if (!library.systemid || library.systemid->empty()) continue;
    // A linear search keeps the systems in order of first appearance, which a map would lose.
    // Entries A 0.4, B 0.9, A 1.2 give A (0.4 km, 2 libraries), then B (0.9 km, 1 library).
    auto it = std::find_if(systems.begin(), systems.end(),
                           [&](const ListedSystem& system) {
                             return system.systemid == *library.systemid;
                           });
    if (it == systems.end()) {
      // Starts at 0 because the increment below counts this library too. push_back may move the
      // elements, so the iterator is taken afresh.
      systems.push_back({*library.systemid, library.systemname, 0,
                         entry.distance_km});
      it = systems.end() - 1;
    }
    ++it->libraries;
  }
  return systems;
}

void PrintSystems(const std::vector<ListedSystem>& systems, bool nearby,
                  Console& console, std::size_t columns) {
  if (console.terminal()) {
    // A person reads it: the columns line up by the width the terminal
    // gives each character, and no line wraps.
    std::vector<TextRow> rows;
    for (const ListedSystem& system : systems) {
      // A missing name still takes a cell, or the next value would slip into the name column.
      TextRow row{system.systemid, system.systemname.value_or("")};
      if (!nearby) {
        row.push_back(LibraryCount(system.libraries));
      } else if (system.distance_km) {
        row.push_back(OneDecimal(*system.distance_km) + " km");
      }
      rows.push_back(std::move(row));
    }
    for (const std::string& line : LayOutRows(rows, true, columns)) {
      PrintUtf8Text(console, line);
      console.Print("\n");
    }
    return;
  }
  for (const ListedSystem& system : systems) {
    PrintUtf8Text(console, system.systemid);
    console.Print("  ");
    if (system.systemname) PrintUtf8Text(console, *system.systemname);
    if (!nearby) {
      console.Print("  " + LibraryCount(system.libraries));
    } else if (system.distance_km) {
      console.Print("  " + OneDecimal(*system.distance_km) + " km");
    }
    console.Print("\n");
  }
}

std::string FormatSystemsDocument(const SystemsQuery& query,
                                  const std::vector<ListedSystem>& systems) {
  Json json = Json::object();
  json["schema"] = kJsonSchemaVersion;
  if (query.nearby) {
    json["point"] = GeoPointJson(query.point);
  } else {
    json["search_word"] =
        query.search_word ? Json(*query.search_word) : Json(nullptr);
  }
  Json list = Json::array();
  for (const ListedSystem& system : systems) {
    Json one = Json::object();
    one["systemid"] = system.systemid;
    one["systemname"] =
        system.systemname ? Json(*system.systemname) : Json(nullptr);
    one["libraries"] = system.libraries;
    if (query.nearby) one["distance_km"] = DistanceJson(system.distance_km);
    list.push_back(std::move(one));
  }
  json["systems"] = std::move(list);
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace toshokan

#include "report/json_report.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "version.h"

namespace toshokan {
namespace {

using Json = nlohmann::ordered_json;

Json Nullable(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json PointJson(const std::optional<GeoPoint>& point) {
  if (!point) return nullptr;
  Json json = Json::object();
  json["lon"] = point->longitude;
  json["lat"] = point->latitude;
  return json;
}

Json LibraryJson(const NearbyLibrary& entry) {
  const ListedLibrary& library = entry.library;
  Json json = Json::object();
  json["systemid"] = Nullable(library.systemid);
  json["systemname"] = Nullable(library.systemname);
  json["libkey"] = Nullable(library.libkey);
  json["formal"] = Nullable(library.formal);
  json["address"] = Nullable(library.address);
  json["tel"] = Nullable(library.tel);
  json["geocode"] = PointJson(library.geocode ? ParseGeoPoint(*library.geocode)
                                              : std::nullopt);
  json["url_pc"] = Nullable(library.url_pc);
  if (entry.distance_km) {
    json["distance_km"] = std::round(*entry.distance_km * 1000) / 1000;
  } else {
    json["distance_km"] = nullptr;
  }
  return json;
}

Json SystemJson(const CheckedSystem& system) {
  Json json = Json::object();
  json["systemid"] = Nullable(system.systemid);
  json["status"] = Nullable(system.status);
  json["reserveurl"] = Nullable(system.reserveurl);
  Json libraries = Json::array();
  for (const CheckedLibrary& library : system.libraries) {
    Json one = Json::object();
    one["name"] = Nullable(library.name);
    one["status"] = library.status;
    libraries.push_back(std::move(one));
  }
  json["libraries"] = std::move(libraries);
  return json;
}

Json ChecksJson(const std::vector<CheckEntry>& checks) {
  Json json = Json::array();
  for (const CheckEntry& entry : checks) {
    Json one = Json::object();
    one["file"] = entry.file;
    one["session"] = entry.session.empty() ? Json(nullptr) : Json(entry.session);
    one["polls"] = entry.polls;
    json.push_back(std::move(one));
  }
  return json;
}

}  // namespace

std::string FormatJsonDocument(const RunDocument& document) {
  Json json = Json::object();
  json["version"] = TOSHOKAN_VERSION;
  json["point"] = PointJson(document.point);
  json["search_word"] = document.search_word;
  json["prefecture"] = document.prefecture;
  Json nearby = Json::array();
  for (const NearbyLibrary& entry : document.nearby) {
    nearby.push_back(LibraryJson(entry));
  }
  json["nearby"] = std::move(nearby);

  Json check = Json::object();
  check["session"] = Nullable(document.session);
  check["polls"] = document.polls;
  Json books = Json::array();
  for (const CheckedBook& book : document.books) {
    Json one = Json::object();
    one["isbn"] = Nullable(book.isbn);
    Json systems = Json::array();
    for (const CheckedSystem& system : book.systems) {
      systems.push_back(SystemJson(system));
    }
    one["systems"] = std::move(systems);
    books.push_back(std::move(one));
  }
  check["books"] = std::move(books);
  if (!document.checks.empty()) check["checks"] = ChecksJson(document.checks);
  json["check"] = std::move(check);

  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace toshokan

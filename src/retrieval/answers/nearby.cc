#include "retrieval/answers/nearby.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace toshokan {
namespace {

constexpr double kEarthRadiusKm = 6371.0;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseDegrees(std::string_view text, double low, double high,
                  double& value) {
  text = Trimmed(text);
  // from_chars takes no leading '+', which a typed point may well have.
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end &&
         std::isfinite(value) && value >= low && value <= high;
}

std::optional<double> ParseDistance(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view view = Trimmed(*text);
  double value = 0;
  const char* end = view.data() + view.size();
  auto [ptr, ec] = std::from_chars(view.data(), end, value);
  if (view.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) ||
      value < 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<GeoPoint> ParseGeoPoint(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  GeoPoint point;
  if (!ParseDegrees(text.substr(0, comma), -180, 180, point.longitude) ||
      !ParseDegrees(text.substr(comma + 1), -90, 90, point.latitude)) {
    return std::nullopt;
  }
  return point;
}

double GreatCircleKm(GeoPoint a, GeoPoint b) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  const double phi1 = a.latitude * kRadians;
  const double phi2 = b.latitude * kRadians;
  const double dphi = (b.latitude - a.latitude) * kRadians;
  const double dlambda = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dphi / 2) * std::sin(dphi / 2) +
                   std::cos(phi1) * std::cos(phi2) * std::sin(dlambda / 2) *
                       std::sin(dlambda / 2);
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

std::vector<NearbyLibrary> SortNearestFirst(std::vector<ListedLibrary> libraries,
                                            std::optional<GeoPoint> point) {
  std::vector<NearbyLibrary> nearby;
  nearby.reserve(libraries.size());
  for (ListedLibrary& library : libraries) {
    std::optional<double> distance = ParseDistance(library.distance);
    if (!distance && point && library.geocode) {
      if (std::optional<GeoPoint> place = ParseGeoPoint(*library.geocode)) {
        distance = GreatCircleKm(*point, *place);
      }
    }
    nearby.push_back({std::move(library), distance});
  }
  std::stable_sort(nearby.begin(), nearby.end(),
                   [](const NearbyLibrary& a, const NearbyLibrary& b) {
                     if (!b.distance_km) return a.distance_km.has_value();
                     if (!a.distance_km) return false;
                     return *a.distance_km < *b.distance_km;
                   });
  return nearby;
}

std::vector<std::string> NearestSystems(const std::vector<NearbyLibrary>& nearby,
                                        int count) {
  std::vector<std::string> systems;
  int taken = 0;
  for (const NearbyLibrary& entry : nearby) {
    if (taken == count) break;
    const std::optional<std::string>& id = entry.library.systemid;
    if (!id || id->empty()) continue;
    ++taken;
    if (std::find(systems.begin(), systems.end(), *id) == systems.end()) {
      systems.push_back(*id);
    }
  }
  return systems;
}

}  // namespace toshokan

#ifndef TOSHOKAN_RETRIEVAL_ANSWERS_NEARBY_H_
#define TOSHOKAN_RETRIEVAL_ANSWERS_NEARBY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/answers/library_answers.h"

namespace toshokan {

/// A point in degrees.
struct GeoPoint {
  double longitude = 0;
  double latitude = 0;
};

/// "longitude,latitude" in decimal degrees (no locale), or nothing when the
/// text is not two such numbers within their ranges.
std::optional<GeoPoint> ParseGeoPoint(std::string_view text);

/// The great-circle distance between two points on a sphere of the Earth's
/// mean radius, in kilometres.
double GreatCircleKm(GeoPoint a, GeoPoint b);

/// A library of the answer to a point, with how far it is from the point.
struct NearbyLibrary {
  ListedLibrary library;
  std::optional<double> distance_km;  // nothing when neither given nor known
};

/// The libraries nearest first: by the answer's distance where it gives one,
/// else by the great-circle distance from `point` to the library's geocode.
/// Equally near libraries keep the answer's order; a library whose distance
/// is not known comes last.
std::vector<NearbyLibrary> SortNearestFirst(std::vector<ListedLibrary> libraries,
                                            std::optional<GeoPoint> point);

/// The distinct system ids of the `count` nearest libraries that have one,
/// nearest first.
std::vector<std::string> NearestSystems(const std::vector<NearbyLibrary>& nearby,
                                        int count);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_NEARBY_H_

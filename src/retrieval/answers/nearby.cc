/*
 * Works out how far libraries are from a point and picks the nearest, and looks up the places of
 * chosen libraries. DistanceOf decides on a library's distance for all of them. SortNearestFirst
 * orders a whole list in memory, while FindNearby streams an answer through two NearestLibraries,
 * each holding no more than its room. LibraryPlaces is used in steps: Want names the libraries,
 * Fill reads answers for them, and Find gives what was found.
 */
#include "retrieval/answers/nearby.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "base/trim.h"
#include "retrieval/storage/stored_answer.h"

namespace toshokan {
namespace {

// With this radius one degree of latitude is about 111.2 km, and no two points are more than about
// 20,015 km apart.
constexpr double kEarthRadiusKm = 6371.0;

// The whole text must be one number within the range: "139.65x" fails because parsing stops before
// the end. `value` may have been written even when the result is false.
bool ParseDegrees(std::string_view text, double low, double high,
                  double& value) {
  text = Trim(text, kSpaceAndLineEnds);
  // from_chars takes no leading '+', which a typed point may well have.
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan", hence the test for a finite value.
  return !text.empty() && ec == std::errc() && ptr == end &&
         std::isfinite(value) && value >= low && value <= high;
}

// "1.5" gives 1.5; an empty text, "-1" and "1.5km" all give nothing, the same as a missing
// element.
std::optional<double> ParseDistance(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view view = Trim(*text, kSpaceAndLineEnds);
  double value = 0;
  const char* end = view.data() + view.size();
  auto [ptr, ec] = std::from_chars(view.data(), end, value);
  if (view.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) ||
      value < 0) {
    return std::nullopt;
  }
  return value;
}

// Known distances first, nearest first; unknown ones after them.
bool Nearer(const std::optional<double>& a, const std::optional<double>& b) {
  // Two unknown distances are each not nearer than the other, so they count as equal, which
  // sorting and the heap need.
  if (!b) return a.has_value();
  if (!a) return false;
  return *a < *b;
}

// Two strings as one key: XML text never holds U+0000.
std::string PlaceKey(std::string_view systemid, std::string_view libkey) {
  std::string key;
  key.reserve(systemid.size() + 1 + libkey.size());
  key.append(systemid);
  // Without a separator, "ab" with "c" and "a" with "bc" would make the same key.
  key.push_back('\0');
  key.append(libkey);
  return key;
}

// Limits on what Want takes in: the number of pairs, and 16 MiB of their text, not counting the
// map's own overhead.
constexpr std::size_t kWantedPlaces = 100000;
constexpr std::size_t kWantedBytes = std::size_t{16} << 20;

}  // namespace

// Longitude comes first: "139.65,35.64" is longitude 139.65, latitude 35.64. The other way round
// it is refused, as 139.65 is over 90. A second comma falls into the latitude part and fails
// there.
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

// The haversine formula; degrees are turned into radians first.
double GreatCircleKm(GeoPoint a, GeoPoint b) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  const double phi1 = a.latitude * kRadians;
  const double phi2 = b.latitude * kRadians;
  const double dphi = (b.latitude - a.latitude) * kRadians;
  // Needs no wrapping at the 180th meridian: from 179 to -179 is 358 degrees, and the squared sine
  // of half of that equals the one for 2 degrees.
  const double dlambda = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dphi / 2) * std::sin(dphi / 2) +
                   std::cos(phi1) * std::cos(phi2) * std::sin(dlambda / 2) *
                       std::sin(dlambda / 2);
  // Rounding can lift the root just above 1, where asin would give NaN.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

// The answer's own distance goes first, even when it is 0. Only if it is missing or unreadable is
// the distance measured, which takes both a point and a readable geocode.
std::optional<double> DistanceOf(const ListedLibrary& library,
                                 std::optional<GeoPoint> point) {
  std::optional<double> distance = ParseDistance(library.distance);
  if (!distance && point && library.geocode) {
    if (std::optional<GeoPoint> place = ParseGeoPoint(*library.geocode)) {
      distance = GreatCircleKm(*point, *place);
    }
  }
  return distance;
}

std::vector<NearbyLibrary> SortNearestFirst(std::vector<ListedLibrary> libraries,
                                            std::optional<GeoPoint> point) {
  std::vector<NearbyLibrary> nearby;
  nearby.reserve(libraries.size());
  for (ListedLibrary& library : libraries) {
    std::optional<double> distance = DistanceOf(library, point);
    nearby.push_back({std::move(library), distance});
  }
  // Stable, so equally near libraries and those of unknown distance keep the answer's order.
  std::stable_sort(nearby.begin(), nearby.end(),
                   [](const NearbyLibrary& a, const NearbyLibrary& b) {
                     return Nearer(a.distance_km, b.distance_km);
                   });
  return nearby;
}

// `count` is a number of libraries, not of systems: with 3 and libraries of A, A, B, C the result
// is A, B. Libraries without a systemid are not counted. `nearby` has to be sorted already.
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

bool NearestLibraries::WouldKeep(std::optional<double> distance_km) const {
  // With a room of 0 this is false, and the test of room_ below then keeps front() from being
  // called on an empty heap.
  if (heap_.size() < room_) return true;
  // Only a library strictly nearer than the farthest kept gets in.
  return room_ > 0 && Nearer(distance_km, heap_.front().entry.distance_km);
}

bool NearestLibraries::Before(const Kept& a, const Kept& b) {
  if (Nearer(a.entry.distance_km, b.entry.distance_km)) return true;
  if (Nearer(b.entry.distance_km, a.entry.distance_km)) return false;
  return a.order < b.order;  // equally near: the answer's order
}

// Moves from `library` only when it is kept. With a room of 2 and distances 3, 1, 2, the heap
// holds 3 and 1 until 2 pushes out the 3.
void NearestLibraries::Offer(ListedLibrary& library,
                             std::optional<double> distance_km) {
  // Refused libraries use up a number too; the gaps do no harm, since only the order of the
  // numbers matters.
  const std::size_t order = offered_++;
  if (!WouldKeep(distance_km)) return;
  // A heap whose top is the last kept, the one a nearer library pushes out.
  if (heap_.size() == room_) {
    // pop_heap only moves the farthest to the back; pop_back then removes it.
    std::pop_heap(heap_.begin(), heap_.end(), Before);
    heap_.pop_back();
  }
  heap_.push_back({{std::move(library), distance_km}, order});
  std::push_heap(heap_.begin(), heap_.end(), Before);
}

// Sorting by Before puts the nearest first. The heap and the numbering start afresh, so the object
// can be used again.
std::vector<NearbyLibrary> NearestLibraries::Take() {
  std::sort(heap_.begin(), heap_.end(), Before);
  std::vector<NearbyLibrary> nearest;
  nearest.reserve(heap_.size());
  for (Kept& kept : heap_) nearest.push_back(std::move(kept.entry));
  heap_.clear();
  offered_ = 0;
  return nearest;
}

// Keeps two selections in one pass: the nearest libraries, and the nearest among those with a
// systemid. Both are asked before either takes the library, because Offer moves its text away.
NearbyFindings FindNearby(const XmlEvents& events, std::optional<GeoPoint> point,
                          std::size_t room, std::size_t systems_room) {
  NearestLibraries nearest(room);
  NearestLibraries with_system(systems_room);
  ForEachLibrary(events, [&](ListedLibrary& library) {
    const std::optional<double> distance = DistanceOf(library, point);
    const bool has_system = library.systemid && !library.systemid->empty();
    const bool for_systems = has_system && with_system.WouldKeep(distance);
    const bool for_nearest = nearest.WouldKeep(distance);
    if (for_systems && for_nearest) {
      // Both want it, so one gets a copy and the other the original.
      ListedLibrary copy = library;
      with_system.Offer(copy, distance);
    } else if (for_systems) {
      with_system.Offer(library, distance);
    }
    if (for_nearest) nearest.Offer(library, distance);
  });
  return {nearest.Take(), with_system.Take()};
}

NearbyFindings FindNearby(const std::string& xml_file,
                          std::optional<GeoPoint> point, std::size_t room,
                          std::size_t systems_room) {
  StoredAnswer answer(xml_file);
  return FindNearby([&answer]() -> const XmlEvent& { return answer.Next(); },
                    point, room, systems_room);
}

// Beyond the limits a pair is dropped silently, and Find then gives nullptr for it. A pair wanted
// twice adds its bytes once.
void LibraryPlaces::Want(std::string_view systemid, std::string_view libkey) {
  if (wanted_.size() >= kWantedPlaces ||
      wanted_bytes_ + systemid.size() + libkey.size() > kWantedBytes) {
    return;
  }
  if (wanted_.try_emplace(PlaceKey(systemid, libkey)).second) {
    wanted_bytes_ += systemid.size() + libkey.size();
  }
}

// May be called for several answers; later ones only add what is still missing. ForEachLibrary
// trims both keys, so a pair wanted with white space around it finds no match.
void LibraryPlaces::Fill(const XmlEvents& events, std::optional<GeoPoint> point,
                         Distances distances) {
  const std::size_t fill = ++fills_;
  ForEachLibrary(events, [&](ListedLibrary& library) {
    if (!library.systemid || !library.libkey) return;
    auto it = wanted_.find(PlaceKey(*library.systemid, *library.libkey));
    // Within one fill the first library of a key counts, and further ones are passed over.
    if (it == wanted_.end() || it->second.fill == fill) return;
    Wanted& wanted = it->second;
    wanted.fill = fill;
    wanted.found = true;
    if (!wanted.place.formal) wanted.place.formal = std::move(library.formal);
    if (distances == Distances::kMeasured && !wanted.place.distance_km) {
      // Reads only distance and geocode, so it does not matter that formal may have been moved
      // away above.
      wanted.place.distance_km = DistanceOf(library, point);
    }
  });
}

void LibraryPlaces::Fill(const std::string& xml_file,
                         std::optional<GeoPoint> point, Distances distances) {
  StoredAnswer answer(xml_file);
  Fill([&answer]() -> const XmlEvent& { return answer.Next(); }, point,
       distances);
}

// Gives nullptr both for a pair never wanted and for one that no Fill has found. The pointer leads
// to the stored place, not to a copy, so a later Fill can still add to it.
const LibraryPlace* LibraryPlaces::Find(std::string_view systemid,
                                        std::string_view libkey) const {
  auto it = wanted_.find(PlaceKey(systemid, libkey));
  if (it == wanted_.end() || !it->second.found) return nullptr;
  return &it->second.place;
}

}  // namespace toshokan

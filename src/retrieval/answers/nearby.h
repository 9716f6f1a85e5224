#ifndef TOSHOKAN_RETRIEVAL_ANSWERS_NEARBY_H_
#define TOSHOKAN_RETRIEVAL_ANSWERS_NEARBY_H_

#include <cstddef>
#include <map>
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

/// How far `library` is from `point`: the answer's distance where it gives
/// one, else the great-circle distance to its geocode; nothing when neither
/// is known.
std::optional<double> DistanceOf(const ListedLibrary& library,
                                 std::optional<GeoPoint> point);

/// The `room` nearest of libraries offered one at a time, in the order
/// SortNearestFirst gives them, holding no more than `room` of them: an
/// answer of millions of libraries needs the room of a few.
class NearestLibraries {
 public:
  explicit NearestLibraries(std::size_t room) : room_(room) {}
  /// Whether a library this far would be kept now.
  bool WouldKeep(std::optional<double> distance_km) const;
  /// Takes `library` (its text moved away) when it is among the nearest
  /// so far.
  void Offer(ListedLibrary& library, std::optional<double> distance_km);
  /// The kept libraries, nearest first.
  std::vector<NearbyLibrary> Take();

 private:
  struct Kept {
    NearbyLibrary entry;
    std::size_t order;  // in the answer
  };
  static bool Before(const Kept& a, const Kept& b);
  std::size_t room_;
  std::size_t offered_ = 0;
  std::vector<Kept> heap_;  // the last of them on top
};

/// The most libraries the JSON document's `nearby` lists.
inline constexpr std::size_t kNearbyRoom = 100;

/// What a run takes from the answer to a point, read one library at a time.
struct NearbyFindings {
  std::vector<NearbyLibrary> nearest;  // the `room` nearest libraries
  /// The `systems_room` nearest libraries that have a system id.
  std::vector<NearbyLibrary> nearest_with_system;
};
NearbyFindings FindNearby(const XmlEvents& events, std::optional<GeoPoint> point,
                          std::size_t room, std::size_t systems_room);
NearbyFindings FindNearby(const std::string& xml_file,
                          std::optional<GeoPoint> point, std::size_t room,
                          std::size_t systems_room);

/// What the library lists say of a library named in a check answer.
struct LibraryPlace {
  std::optional<std::string> formal;  // its full name
  std::optional<double> distance_km;  // from the point (answer to the point)
};

/// The places of the libraries of a check answer, looked up by system id and
/// library key in the library-list answers. Only the libraries asked for are
/// kept, so a list of any length is read in the room of the check answer.
class LibraryPlaces {
 public:
  /// Asks for library `libkey` of system `systemid`. Past 100,000 names (or
  /// 16 MiB of them) no more are taken: a check answer holds a few hundred.
  void Want(std::string_view systemid, std::string_view libkey);
  bool empty() const { return wanted_.empty(); }
  /// Fills the wanted places from a library-list answer; a place some
  /// earlier answer filled keeps what it has, and of two libraries with one
  /// system id and key the first counts. Distances::kMeasured: take their
  /// distances from `point` as well.
  enum class Distances { kMeasured, kNotMeasured };
  void Fill(const XmlEvents& events, std::optional<GeoPoint> point,
            Distances distances);
  void Fill(const std::string& xml_file, std::optional<GeoPoint> point,
            Distances distances);
  /// The place, or nullptr when no list named the library.
  const LibraryPlace* Find(std::string_view systemid,
                           std::string_view libkey) const;

 private:
  struct Wanted {
    LibraryPlace place;
    bool found = false;
    std::size_t fill = 0;  // the last Fill that named it
  };
  std::map<std::string, Wanted, std::less<>> wanted_;
  std::size_t wanted_bytes_ = 0;
  std::size_t fills_ = 0;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_NEARBY_H_

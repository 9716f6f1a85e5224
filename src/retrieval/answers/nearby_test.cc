/*
 * Checks how libraries are ranked by distance from a point, from parsing the point to keeping only
 * the nearest ones in bounded room. Small builders make libraries with chosen fields and turn an
 * order into a string of keys, so an expected ranking reads as one word. The whole sort is tested
 * first on hand-written cases and then serves as the yardstick for the bounded version. The last
 * tests read short XML lists from memory, so they cover the path from library elements to findings
 * and places.
 */
#include "retrieval/answers/nearby.h"

#include <gtest/gtest.h>

#include <random>

#include "retrieval/answers/in_memory_document.h"

namespace toshokan {
namespace {

// Besides the plain form, a leading plus sign, a space after the comma and the very limits of both
// ranges are accepted. Trailing text, a missing half or a third number makes the whole text
// invalid.
TEST(ParseGeoPointTest, Cases) {
  struct Case {
    const char* text;
    bool valid;
    double longitude;
    double latitude;
  } cases[] = {
      {"139.631363,35.509853", true, 139.631363, 35.509853},
      {"+139.5, -35", true, 139.5, -35},
      {"-180,90", true, -180, 90},
      {"139.6", false, 0, 0},
      {"180.1,35", false, 0, 0},
      {"139,91", false, 0, 0},
      {"abc,35", false, 0, 0},
      {"139,35x", false, 0, 0},
      {",", false, 0, 0},
      {"1,2,3", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<GeoPoint> point = ParseGeoPoint(c.text);
    ASSERT_EQ(point.has_value(), c.valid) << c.text;
    // The assertion above has settled that a missing point was expected, so the zeros in the
    // invalid rows are never compared.
    if (!point) continue;
    EXPECT_DOUBLE_EQ(point->longitude, c.longitude) << c.text;
    EXPECT_DOUBLE_EQ(point->latitude, c.latitude) << c.text;
  }
}

TEST(GreatCircleKmTest, KnownDistances) {
  // One degree of latitude is about 111.2 km on the mean-radius sphere.
  EXPECT_NEAR(GreatCircleKm({139, 35}, {139, 36}), 111.195, 0.001);
  // Equal points must give zero itself; a NaN from rounding inside the formula would fail here
  // too.
  EXPECT_DOUBLE_EQ(GreatCircleKm({139.6, 35.5}, {139.6, 35.5}), 0);
  // Antipodes: half the circumference.
  EXPECT_NEAR(GreatCircleKm({0, 0}, {180, 0}), 20015.087, 0.001);
}

ListedLibrary Library(const char* key, const char* systemid,
                      std::optional<std::string> geocode,
                      std::optional<std::string> distance = std::nullopt) {
  ListedLibrary library;
  // emplace, not assignment: GCC 12's -Wrestrict takes the assignment's
  // never-taken path of an engaged optional for an overlapping copy.
  library.libkey.emplace(key);
  // A null `systemid` leaves the field unset, while "" sets it to an empty string; the
  // NearestSystems test needs both kinds.
  if (systemid != nullptr) library.systemid.emplace(systemid);
  library.geocode = std::move(geocode);
  library.distance = std::move(distance);
  return library;
}

// Dereferences each key, so the libraries passed in must all have one. With one-letter keys the
// result shows the order directly.
std::string Keys(const std::vector<NearbyLibrary>& nearby) {
  std::string keys;
  for (const NearbyLibrary& entry : nearby) keys += *entry.library.libkey;
  return keys;
}

TEST(SortNearestFirstTest, TheAnswersDistanceElseTheComputedOne) {
  const GeoPoint point{139.0, 35.0};
  std::vector<NearbyLibrary> nearby = SortNearestFirst(
      {
          Library("a", "S", "139.0,35.2"),          // 22 km, computed
          Library("b", "S", "139.0,35.01", "30"),   // the answer says 30
          Library("c", "S", std::nullopt),          // not known
          Library("d", "S", "139.0,35.1"),          // 11 km
          Library("e", "S", "x", "abc"),            // neither is a number
          Library("f", "S", "139.0,35.1"),          // as near as d
          Library("g", "S", std::nullopt, " 0.5 "),
      },
      point);
  // By distance: g at 0.5, d and f tied at about 11.12 in the order given, a at about 22.24, b at
  // 30. The stated 30 wins although the geocode of b is only about 1.1 km away. c and e have no
  // usable distance and close the list in their given order.
  EXPECT_EQ(Keys(nearby), "gdfabce");
  EXPECT_DOUBLE_EQ(*nearby[0].distance_km, 0.5);
  EXPECT_NEAR(*nearby[1].distance_km, 11.1195, 0.0001);
  EXPECT_FALSE(nearby[5].distance_km.has_value());
}

TEST(SortNearestFirstTest, WithoutAPointOnlyTheAnswersDistancesCount) {
  std::vector<NearbyLibrary> nearby = SortNearestFirst(
      {Library("a", "S", "139.0,35.2"), Library("b", "S", "139.0,35.2", "2")},
      std::nullopt);
  // With no point a geocode cannot be measured from anywhere, so a has no distance and falls
  // behind b.
  EXPECT_EQ(Keys(nearby), "ba");
  EXPECT_FALSE(nearby[1].distance_km.has_value());
}

TEST(NearestSystemsTest, DistinctSystemsOfTheNearestLibraries) {
  std::vector<NearbyLibrary> nearby = SortNearestFirst(
      {
          Library("1", "Yokohama", std::nullopt, "1"),
          Library("2", nullptr, std::nullopt, "2"),  // no system: not counted
          Library("3", "Yokohama", std::nullopt, "3"),
          Library("4", "", std::nullopt, "4"),  // nor an empty one
          Library("5", "Kawasaki", std::nullopt, "5"),
          Library("6", "Yokohama", std::nullopt, "6"),
          Library("7", "Pref", std::nullopt, "7"),
      },
      std::nullopt);
  using List = std::vector<std::string>;
  // The count is of libraries that have a system, not of distinct systems. A count of 2 takes
  // libraries 1 and 3, both in Yokohama, and so yields one name; a count of 3 reaches library 5
  // and adds Kawasaki. A count past the end takes what there is.
  EXPECT_EQ(NearestSystems(nearby, 1), List{"Yokohama"});
  EXPECT_EQ(NearestSystems(nearby, 2), List{"Yokohama"});
  EXPECT_EQ(NearestSystems(nearby, 3), (List{"Yokohama", "Kawasaki"}));
  EXPECT_EQ(NearestSystems(nearby, 20), (List{"Yokohama", "Kawasaki", "Pref"}));
  EXPECT_TRUE(NearestSystems({}, 3).empty());
}

// Kept in bounded room, the nearest are those a whole sort puts first, ties
// in the answer's order.
TEST(NearestLibrariesTest, TheFirstOfTheWholeSortInBoundedRoom) {
  // The fixed seed gives the same libraries on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<ListedLibrary> libraries;
  for (int i = 0; i < 500; ++i) {
    ListedLibrary library;
    library.libkey = std::to_string(i);
    // Few distinct distances (many ties) and some unknown ones.
    const unsigned pick = random() % 12;
    // Picks 10 and 11 leave the distance unset, which puts about a sixth of the libraries among
    // the unknown ones.
    if (pick < 10) library.distance = std::to_string(pick);
    libraries.push_back(library);
  }
  const std::vector<NearbyLibrary> sorted = SortNearestFirst(libraries, {});
  // The sizes cover no room at all, one place, a part of the list, all but one, an exact fit and
  // more room than libraries.
  for (std::size_t room : {0u, 1u, 20u, 100u, 499u, 500u, 800u}) {
    NearestLibraries nearest(room);
    // Each library is copied because Offer may move its text away, and the same list is offered
    // again for the next room. The distance is worked out before Offer runs, while the text is
    // still there.
    for (ListedLibrary library : libraries) {
      nearest.Offer(library, DistanceOf(library, std::nullopt));
    }
    const std::vector<NearbyLibrary> kept = nearest.Take();
    ASSERT_EQ(kept.size(), std::min<std::size_t>(room, sorted.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // Keys are unique, so comparing them also shows that ties were broken by the order of
      // offering.
      EXPECT_EQ(kept[i].library.libkey, sorted[i].library.libkey)
          << "room " << room << ", place " << i;
    }
  }
}

TEST(FindNearbyTest, TheNearestAndTheNearestWithASystem) {
  std::string list = "<Libraries>";
  // These outnumber both rooms and come first, so the test fails if libraries of unknown distance
  // hold on to places that nearer ones need.
  for (int i = 0; i < 300; ++i) list += "<Library/>";  // no system, no place
  list +=
      "<Library><systemid>Far</systemid><distance>9</distance></Library>"
      "<Library><libkey>x</libkey><distance>0.1</distance></Library>"
      "<Library><systemid>Near</systemid><distance>1</distance></Library>"
      "</Libraries>";
  InMemoryDocument document(list);
  NearbyFindings found = FindNearby(document.events(), std::nullopt, 2, 5);
  ASSERT_EQ(found.nearest.size(), 2u);
  EXPECT_EQ(found.nearest[0].library.libkey, "x");
  EXPECT_EQ(found.nearest[1].library.systemid, "Near");
  // There is room for five, but only two libraries have a system. x, the nearest of all, has none
  // and is left out here.
  ASSERT_EQ(found.nearest_with_system.size(), 2u);
  EXPECT_EQ(found.nearest_with_system[0].library.systemid, "Near");
  EXPECT_EQ(found.nearest_with_system[1].library.systemid, "Far");
}

TEST(LibraryPlacesTest, WantedLibrariesFromEachListFirstOneCounts) {
  LibraryPlaces places;
  places.Want("S", "a");
  places.Want("S", "b");
  places.Want("T", "a");
  InMemoryDocument geo(
      "<Libraries>"
      "<Library><systemid>S</systemid><libkey>a</libkey>"
      "<geocode>139.0,35.1</geocode></Library>"
      "<Library><systemid>S</systemid><libkey>a</libkey>"  // a second: not it
      "<formal>二つ目</formal><distance>0.5</distance></Library>"
      "<Library><systemid>S</systemid><libkey>zzz</libkey>"
      "<formal>not asked for</formal></Library>"
      "</Libraries>");
  // 0.1 degree of latitude gives S/a its 11.1195 km. The second S/a in this list must add neither
  // its name nor its 0.5, although the first left the name open.
  places.Fill(geo.events(), GeoPoint{139.0, 35.0}, LibraryPlaces::Distances::kMeasured);
  InMemoryDocument pref(
      "<Libraries>"
      "<Library><systemid>S</systemid><libkey>a</libkey>"
      "<formal>A館</formal><distance>3</distance></Library>"
      "<Library><systemid>S</systemid><libkey>b</libkey>"
      "<formal>B館</formal><distance>3</distance></Library>"
      "</Libraries>");
  // This list may still supply the name S/a lacks, but its distances of 3 are to be ignored.
  places.Fill(pref.events(), GeoPoint{139.0, 35.0}, LibraryPlaces::Distances::kNotMeasured);

  const LibraryPlace* a = places.Find("S", "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->formal, "A館");  // the first list had none
  EXPECT_NEAR(*a->distance_km, 11.1195, 0.0001);
  const LibraryPlace* b = places.Find("S", "b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->formal, "B館");
  EXPECT_FALSE(b->distance_km.has_value());  // the list gives no distances
  // T/a was wanted but no list named it, and S/zzz was named but not wanted; both give nullptr.
  // The key a alone does not match across systems.
  EXPECT_EQ(places.Find("T", "a"), nullptr);
  EXPECT_EQ(places.Find("S", "zzz"), nullptr);
}

}  // namespace
}  // namespace toshokan

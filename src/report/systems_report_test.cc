/*
 * Runs both ways of building the system list through both writers, comparing the console text and
 * the JSON with expected values. The list case goes through a real temporary file, since
 * SystemsOfList takes a path, while the nearby case builds its libraries in memory.
 */
#include "report/systems_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "encoding/kanji_converter.h"

namespace toshokan {
namespace {

// Collects what PrintSystems writes in one string, so that a test can compare spacing and line
// ends exactly.
std::string Printed(const std::vector<ListedSystem>& systems, bool nearby) {
  std::string out;
  Console console(ConsoleEncoding::kUtf8,
                  [&out](std::string_view s) { out.append(s); }, Cp932ToUtf8);
  PrintSystems(systems, nearby, console);
  return out;
}

TEST(SystemsOfListTest, SortedByIdWithTheirLibrariesCounted) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "toshokan-systems-pref0.xml")
          .string();
  // The stream is a temporary that closes at the end of this statement, so the whole text is in
  // the file before SystemsOfList opens it.
  std::ofstream(path, std::ios::binary)
      << "<?xml version=\"1.0\"?><Libraries>"
         "<Library><systemid>Tokyo_Setagaya</systemid>"
         "<systemname>世田谷区</systemname></Library>"
         "<Library><systemid>Tokyo_Pref</systemid>"
         "<systemname>東京都立図書館</systemname></Library>"
         "<Library><systemid>Tokyo_Setagaya</systemid>"
         "<systemname>別の名</systemname></Library>"
         "<Library><systemname>no id</systemname></Library>"
         "<Library><systemid>Tokyo_Nameless</systemid></Library>"
         "</Libraries>";
  const std::vector<ListedSystem> systems = SystemsOfList(path);
  std::filesystem::remove(path);
  // Tokyo_Setagaya occurs twice and keeps its first name with a count of 2. The library without an
  // id appears nowhere, and the system without a name leaves four spaces, two from each side of
  // the empty name.
  EXPECT_EQ(Printed(systems, false),
            "Tokyo_Nameless    1 library\n"
            "Tokyo_Pref  東京都立図書館  1 library\n"
            "Tokyo_Setagaya  世田谷区  2 libraries\n");
  const auto json = nlohmann::ordered_json::parse(
      FormatSystemsDocument({"東京", std::nullopt, false}, systems));
  EXPECT_EQ(json, nlohmann::ordered_json::parse(R"({
    "schema": 1, "search_word": "東京", "systems": [
      {"systemid": "Tokyo_Nameless", "systemname": null, "libraries": 1},
      {"systemid": "Tokyo_Pref", "systemname": "東京都立図書館", "libraries": 1},
      {"systemid": "Tokyo_Setagaya", "systemname": "世田谷区", "libraries": 2}
    ]})"));
}

TEST(SystemsNearbyTest, NearestFirstWithTheirNearestLibrary) {
  auto library = [](const char* id, const char* name,
                    std::optional<double> km) {
    NearbyLibrary entry;
    entry.library.systemid = id;
    entry.library.systemname = name;
    entry.distance_km = km;
    return entry;
  };
  // The entries are given nearest first, as SystemsNearby expects; it does not sort them itself.
  // Yokohama comes at 0.432 and 6.0 km, so it keeps 0.432 and counts 2.
  const std::vector<ListedSystem> systems = SystemsNearby(
      {library("Yokohama", "横浜市", 0.432), library("Kawasaki", "川崎市", 5.2),
       library("Yokohama", "横浜市", 6.0), library("Unknown", "どこか", {})});
  // Console distances are rounded to one decimal, 0.432 becoming 0.4, and a system without a
  // distance ends after its name.
  EXPECT_EQ(Printed(systems, true),
            "Yokohama  横浜市  0.4 km\n"
            "Kawasaki  川崎市  5.2 km\n"
            "Unknown  どこか\n");
  const auto json = nlohmann::ordered_json::parse(FormatSystemsDocument(
      {std::nullopt, GeoPoint{139.6, 35.5}, true}, systems));
  EXPECT_EQ(json["point"], nlohmann::ordered_json::parse(R"({"lon":139.6,"lat":35.5})"));
  EXPECT_FALSE(json.contains("search_word"));
  // The JSON keeps the distance unrounded, and it carries the library count that the nearby
  // console lines leave out.
  EXPECT_EQ(json["systems"][0], nlohmann::ordered_json::parse(
      R"({"systemid":"Yokohama","systemname":"横浜市","libraries":2,"distance_km":0.432})"));
  EXPECT_EQ(json["systems"][2]["distance_km"], nullptr);
}

}  // namespace
}  // namespace toshokan

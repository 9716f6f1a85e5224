#include "report/trip_plan.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

// Libraries by name, each "system/key" with an optional distance.
TripPlan PlanOf(std::vector<PlanLibrary> libraries,
                std::vector<std::vector<std::size_t>> lending) {
  TripPlan plan;
  plan.libraries = std::move(libraries);
  for (std::size_t b = 0; b < lending.size(); ++b) {
    plan.books.push_back({"978400000000" + std::to_string(b), lending[b]});
  }
  ChooseStops(plan);
  return plan;
}

std::vector<std::pair<std::size_t, std::vector<std::size_t>>> Stops(
    const TripPlan& plan) {
  std::vector<std::pair<std::size_t, std::vector<std::size_t>>> stops;
  for (const PlanStop& stop : plan.stops) stops.push_back({stop.library, stop.books});
  return stops;
}

TEST(TripPlanTest, MostBooksFirstThenNearestThenSystemAndKey) {
  const std::vector<PlanLibrary> libraries = {
      {"S_A", "x", 2.0},          // 0
      {"S_C", "v", 1.0},          // 1
      {"S_A", "y", 1.0},          // 2
      {"S_B", "z", std::nullopt}, // 3
      {"S_A", "w", std::nullopt}, // 4
      {"S_A", "u", std::nullopt}, // 5
  };
  const TripPlan plan = PlanOf(libraries, {{2, 0, 3}, {0, 3}, {3, 4, 5}, {0},
                                           {2, 1}, {}, {2, 1}, {1}});
  // y, v, x and z lend three each: y is nearest (and before v by system).
  // Then x and z lend two: x has a distance. Then v (1.0 km) before the
  // rest; of u, w (S_A) and z (S_B), u by system and key.
  EXPECT_EQ(Stops(plan),
            (std::vector<std::pair<std::size_t, std::vector<std::size_t>>>{
                {2, {0, 4, 6}}, {0, {1, 3}}, {1, {7}}, {5, {2}}}));
  EXPECT_EQ(plan.not_lendable, 1u);
  EXPECT_EQ(FormatTripPlan(plan, BookTitles()),
            "1. y (S_A, 1.0 km): 3 books: 9784000000000, 9784000000004, 9784000000006\n"
            "2. x (S_A, 2.0 km): 2 more: 9784000000001, 9784000000003\n"
            "3. v (S_C, 1.0 km): 1 more: 9784000000007\n"
            "4. u (S_A): 1 more: 9784000000002\n"
            "not lendable now: 1 book\n");
}

TEST(TripPlanTest, BooksAreNamedByTitleAndTheJsonHasDistancesOnlyWhereKnown) {
  const TripPlan plan =
      PlanOf({{"S_A", "中央", std::nullopt}, {"S_A", "経堂", 1.23456}},
             {{0}, {1}, {}, {}});
  BookTitles titles;
  titles.Add("9784000000001", {"やさしい夜の本", ""});
  EXPECT_EQ(FormatTripPlan(plan, titles),
            "1. 経堂 (S_A, 1.2 km): 1 book: やさしい夜の本\n"
            "2. 中央 (S_A): 1 more: 9784000000000\n"
            "not lendable now: 2 books\n");
  EXPECT_EQ(TripPlanJson(plan).dump(),
            R"([{"systemid":"S_A","library":"経堂","distance_km":1.235,"books":["9784000000001"]},)"
            R"({"systemid":"S_A","library":"中央","books":["9784000000000"]}])");
}

TEST(TripPlanTest, NothingLendable) {
  const TripPlan plan = PlanOf({}, {{}, {}});
  EXPECT_TRUE(plan.stops.empty());
  EXPECT_EQ(FormatTripPlan(plan, BookTitles()),
            "nothing on the list can be borrowed now\n");
}

TEST(TripPlanTest, AThousandBooksAtAHundredLibrariesTakeOnePassEach) {
  // Every book lent by ten of the libraries: the greedy choice must cover
  // all of them, each once, whatever the order it finds them in.
  std::vector<PlanLibrary> libraries;
  for (int l = 0; l < 100; ++l) libraries.push_back({"S", std::to_string(l), l * 0.1});
  std::vector<std::vector<std::size_t>> lending(1000);
  for (std::size_t b = 0; b < lending.size(); ++b) {
    for (std::size_t k = 0; k < 10; ++k) lending[b].push_back((b * 7 + k * 13) % 100);
  }
  const TripPlan plan = PlanOf(libraries, lending);
  std::vector<int> covered(1000, 0);
  for (const PlanStop& stop : plan.stops) {
    for (std::size_t b : stop.books) ++covered[b];
  }
  for (int count : covered) EXPECT_EQ(count, 1);
  EXPECT_EQ(plan.not_lendable, 0u);
}

}  // namespace
}  // namespace toshokan

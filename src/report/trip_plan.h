#ifndef TOSHOKAN_REPORT_TRIP_PLAN_H_
#define TOSHOKAN_REPORT_TRIP_PLAN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/console.h"
#include "report/book_titles.h"
#include "retrieval/answers/nearby.h"

namespace toshokan {

/// A library some book can be borrowed from now.
struct PlanLibrary {
  std::string systemid;
  std::string name;  // the library's key
  std::optional<double> distance_km;
};

/// A book of the check and the libraries that lend it now (indices into
/// the plan's libraries; none when it cannot be borrowed now).
struct PlanBook {
  std::string isbn;  // as sent
  std::vector<std::size_t> libraries;
};

/// One stop of the trip: a library and the books first covered there, in
/// list order (indices into the plan's books).
struct PlanStop {
  std::size_t library = 0;
  std::vector<std::size_t> books;
};

/// Where to go to pick up the most of the books lendable now.
struct TripPlan {
  std::vector<PlanLibrary> libraries;
  std::vector<PlanBook> books;  // list order
  std::vector<PlanStop> stops;
  std::size_t not_lendable = 0;  // books no library lends now
};

/// Chooses the stops of `plan` greedily: first the library lending the
/// most books, ties to the nearest (one with a distance before one
/// without), then by system id and library key (byte order); then the one
/// lending the most of the books left, until every lendable book is
/// covered. Fills `plan.stops` and `plan.not_lendable`.
void ChooseStops(TripPlan& plan);

/// Where the plan is read from: the stored check answers, in order, and
/// the answer to the point for the distances.
struct PlanSources {
  std::vector<std::string> check_files;
  std::optional<std::string> geo_file;
  std::optional<GeoPoint> point;
};

/// The plan of the books in the stored check answers, stops chosen.
TripPlan MakeTripPlan(const PlanSources& sources);

/// The plan's lines (UTF-8, each ending in a line feed):
///   "1. 経堂 (Tokyo_Setagaya, 1.7 km): 5 books: やさしい夜の本, 9784101010014"
///   "2. 梅丘 (Tokyo_Setagaya): 1 more: 9784334926946"
///   "not lendable now: 12 books"
/// a book named by its title where `titles` knows one; with no book
/// lendable, "nothing on the list can be borrowed now".
std::string FormatTripPlan(const TripPlan& plan, const BookTitles& titles);

/// The plan as the JSON document's "plan": [{"systemid", "library",
/// "distance_km" (where known), "books": [ISBN...]}...].
nlohmann::ordered_json TripPlanJson(const TripPlan& plan);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_TRIP_PLAN_H_

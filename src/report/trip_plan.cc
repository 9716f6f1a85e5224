/*
 * Turns stored check answers into a short list of libraries to visit. MakeTripPlan collects the
 * books and the libraries lending them, adds distances where a geo file is given, and has
 * ChooseStops pick the stops; FormatTripPlan and TripPlanJson then render them. Books, libraries
 * and stops refer to each other by index into the plan's vectors, so those vectors must not be
 * reordered or shortened once filled.
 */
#include "report/trip_plan.h"

#include <cmath>
#include <map>
#include <tuple>

#include "base/messages.h"
#include "report/report_text.h"
#include "report/status_words.h"
#include "retrieval/answers/library_answers.h"

namespace toshokan {
namespace {

// Whether library `a` is the better stop of two that lend as many books.
bool Before(const PlanLibrary& a, const PlanLibrary& b) {
  // Past this test both libraries have a distance or neither has, so checking a's alone is enough
  // before both are read.
  if (a.distance_km.has_value() != b.distance_km.has_value()) {
    return a.distance_km.has_value();
  }
  if (a.distance_km && *a.distance_km != *b.distance_km) {
    return *a.distance_km < *b.distance_km;
  }
  return std::tie(a.systemid, a.name) < std::tie(b.systemid, b.name);
}

}  // namespace

// Greedy cover: left[l] is how many uncovered books library l still lends. Say A lends books 0, 1,
// 2, B lends 2, 3 and C lends 3, so left is 3, 2, 1. A is taken, and covering book 2 lowers B to
// 1. B and C now tie and Before() decides; either one covers book 3, all counts reach 0 and the
// loop ends.
void ChooseStops(TripPlan& plan) {
  plan.stops.clear();
  plan.not_lendable = 0;
  // Each library's books, in list order, and how many of them are left.
  std::vector<std::vector<std::size_t>> lent(plan.libraries.size());
  for (std::size_t b = 0; b < plan.books.size(); ++b) {
    if (plan.books[b].libraries.empty()) ++plan.not_lendable;
    for (std::size_t library : plan.books[b].libraries) {
      // Books are visited in rising order, so a repeat of this book could only be the last entry.
      if (lent[library].empty() || lent[library].back() != b) {
        lent[library].push_back(b);
      }
    }
  }
  std::vector<std::size_t> left(plan.libraries.size());
  for (std::size_t l = 0; l < lent.size(); ++l) left[l] = lent[l].size();
  std::vector<bool> covered(plan.books.size(), false);
  while (true) {
    std::optional<std::size_t> best;
    for (std::size_t l = 0; l < left.size(); ++l) {
      if (left[l] == 0) continue;
      if (!best || left[l] > left[*best] ||
          (left[l] == left[*best] &&
           Before(plan.libraries[l], plan.libraries[*best]))) {
        best = l;
      }
    }
    // No library has an uncovered book left. Books without libraries are never covered and do not
    // keep the loop going.
    if (!best) break;
    PlanStop stop;
    stop.library = *best;
    for (std::size_t b : lent[*best]) {
      if (covered[b]) continue;
      covered[b] = true;
      stop.books.push_back(b);
      // Lowers the count of every lender of this book, the chosen library included, which keeps it
      // from being picked again.
      for (std::size_t library : plan.books[b].libraries) {
        if (left[library] > 0) --left[library];
      }
    }
    plan.stops.push_back(std::move(stop));
  }
}

TripPlan MakeTripPlan(const PlanSources& sources) {
  TripPlan plan;
  std::map<std::pair<std::string, std::string>, std::size_t> known;
  // A book checked in several groups of systems (--all-systems) is one
  // book, lent by the libraries of every group.
  std::map<std::string, std::size_t, std::less<>> book_at;
  // Index of the book whose libraries are being reported. The library step depends on the book
  // step having run first; a library that comes before any book is ignored.
  std::optional<std::size_t> current;
  for (const std::string& file : sources.check_files) {
    CheckAnswerSteps steps;
    steps.book = [&](const std::optional<std::string>& isbn) {
      // The size is read before the push_back, so it is the index the new book will get. Books
      // without an ISBN share the entry of the empty string.
      auto [it, added] = book_at.try_emplace(isbn.value_or(""), plan.books.size());
      // Added before any library is seen, so a book nobody lends is still in the plan and counts
      // as not lendable.
      if (added) plan.books.push_back({it->first, {}});
      current = it->second;
    };
    steps.library = [&](const CheckedSystem& system, CheckedLibrary& library) {
      if (!current || StateOfStatus(library.status) != LendingState::kAvailable) {
        return;
      }
      // The name alone is not enough, since two systems may each have a library of the same name.
      auto key = std::make_pair(system.systemid.value_or(""),
                                library.name.value_or(""));
      auto [it, added] = known.try_emplace(key, plan.libraries.size());
      if (added) plan.libraries.push_back({key.first, key.second, std::nullopt});
      std::vector<std::size_t>& lending = plan.books[*current].libraries;
      // A library the answer names twice for one book is one place to go.
      for (std::size_t already : lending) {
        if (already == it->second) return;
      }
      lending.push_back(it->second);
    };
    ScanCheckAnswer(file, steps);
  }
  // Every library is named with Want() before the single Fill(), so one pass over the geo file
  // serves them all. A library not found there keeps no distance.
  if (sources.geo_file && !plan.libraries.empty()) {
    LibraryPlaces places;
    for (const PlanLibrary& library : plan.libraries) {
      places.Want(library.systemid, library.name);
    }
    places.Fill(*sources.geo_file, sources.point, LibraryPlaces::Distances::kMeasured);
    for (PlanLibrary& library : plan.libraries) {
      if (const LibraryPlace* place = places.Find(library.systemid, library.name)) {
        library.distance_km = place->distance_km;
      }
    }
  }
  // Must follow the distances, which break ties between libraries.
  ChooseStops(plan);
  return plan;
}

std::string FormatTripPlan(const TripPlan& plan, const BookTitles& titles) {
  // With no stops this sentence is the whole text; the count of books not lendable is left out.
  if (plan.stops.empty()) {
    return std::string(_("nothing on the list can be borrowed now")) + "\n";
  }
  std::string text;
  for (std::size_t s = 0; s < plan.stops.size(); ++s) {
    const PlanStop& stop = plan.stops[s];
    const PlanLibrary& library = plan.libraries[stop.library];
    std::string books;
    for (std::size_t b : stop.books) {
      if (!books.empty()) books += ", ";
      const std::string& isbn = plan.books[b].isbn;
      const std::string_view title = titles.TitleOf(isbn);
      books += title.empty() ? isbn : std::string(title);
    }
    const std::string place =
        library.distance_km
            ? library.systemid + ", " + OneDecimal(*library.distance_km) + " km"
            : library.systemid;
    // Used twice below: as a number to choose the plural form, and as text to fill %4$s.
    const std::size_t count = stop.books.size();
    // TRANSLATORS: a stop of the plan: %1$s its number, %2$s the library,
    // %3$s its system (and distance), %4$s how many books, %5$s the books.
    // The first stop counts its books, the later ones those it adds.
    const char* pattern =
        s == 0 ? P_("%1$s. %2$s (%3$s): %4$s book: %5$s",
                    "%1$s. %2$s (%3$s): %4$s books: %5$s", count)
               : P_("%1$s. %2$s (%3$s): %4$s more: %5$s",
                    "%1$s. %2$s (%3$s): %4$s more: %5$s", count);
    text += Format(pattern, {std::to_string(s + 1), library.name, place,
                             std::to_string(count), books}) +
            "\n";
  }
  if (plan.not_lendable > 0) {
    text += Format(P_("not lendable now: %s book", "not lendable now: %s books",
                      plan.not_lendable),
                   {std::to_string(plan.not_lendable)}) +
            "\n";
  }
  return text;
}

nlohmann::ordered_json TripPlanJson(const TripPlan& plan) {
  nlohmann::ordered_json stops = nlohmann::ordered_json::array();
  for (const PlanStop& stop : plan.stops) {
    const PlanLibrary& library = plan.libraries[stop.library];
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["systemid"] = library.systemid;
    one["library"] = library.name;
    if (library.distance_km) {
      // Rounded to three decimals, that is to the metre: 1.23456 gives 1234.56, then 1235, then
      // 1.235.
      one["distance_km"] = std::round(*library.distance_km * 1000) / 1000;
    }
    nlohmann::ordered_json books = nlohmann::ordered_json::array();
    for (std::size_t b : stop.books) books.push_back(plan.books[b].isbn);
    one["books"] = std::move(books);
    stops.push_back(std::move(one));
  }
  return stops;
}

}  // namespace toshokan

#ifndef TOSHOKAN_STANDIN_ANSWERS_H_
#define TOSHOKAN_STANDIN_ANSWERS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library_data.h"

namespace toshokan::standin {

/// How an answer body is laid out before it is converted to its encoding.
struct AnswerStyle {
  std::string encoding_name = "UTF-8";  // as the XML declaration names it
  std::string line_end = "\n";
};

/// A library picked for a list answer; the distance is only shown for
/// answers to a point.
struct PickedLibrary {
  std::size_t index = 0;
  double distance_km = 0;
};

/// The libraries whose prefecture is `pref` or starts with it, in file order.
std::vector<PickedLibrary> FindByPrefecture(const LibraryData& data,
                                            std::string_view pref);

/// Great-circle distance in kilometres between two points given in degrees.
double DistanceKm(double lon1, double lat1, double lon2, double lat2);

/// The `count` libraries nearest to the point, nearest first; equally near
/// libraries keep file order.
std::vector<PickedLibrary> FindNearest(const LibraryData& data,
                                       double longitude, double latitude,
                                       std::size_t count);

/// The library-list document, in UTF-8.
std::string LibraryListAnswer(const LibraryData& data,
                              const std::vector<PickedLibrary>& picked,
                              bool with_distance, const AnswerStyle& style);

/// What a lending-status check asks about.
struct CheckRequest {
  std::vector<std::string> isbns;
  std::vector<std::string> systemids;
};

/// The lending state of a book in one library, or an empty view when that
/// library does not hold it. The same arguments give the same state on every
/// machine and in every run.
std::string_view LendingState(std::string_view isbn, std::string_view systemid,
                              std::string_view libkey);

/// The check document, in UTF-8: every system "Running" while the check is
/// not complete, and the lending states once it is.
std::string CheckAnswer(const LibraryData& data, const CheckRequest& check,
                        const std::string& session, bool complete,
                        const AnswerStyle& style);

}  // namespace toshokan::standin

#endif  // TOSHOKAN_STANDIN_ANSWERS_H_

#ifndef TOSHOKAN_REPORT_JSON_REPORT_H_
#define TOSHOKAN_REPORT_JSON_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "retrieval/answers/library_answers.h"
#include "retrieval/answers/nearby.h"

namespace toshokan {

/// One check of a run with a reading list.
struct CheckEntry {
  std::string file;  // "isbn0.xml"
  std::string session;
  int polls = 0;
};

/// What a run found, as --json prints it.
struct RunDocument {
  std::optional<GeoPoint> point;  // nothing when the geocode is no point
  std::string search_word;        // UTF-8
  std::uint64_t prefecture = 0;   // libraries in the prefecture's list
  std::vector<NearbyLibrary> nearby;  // nearest first
  std::optional<std::string> session;
  int polls = 0;
  std::vector<CheckedBook> books;
  std::vector<CheckEntry> checks;  // a reading list's checks; none otherwise
};

/// The document as one JSON text in UTF-8, ending in a line feed. Keys keep
/// their order; text that is not valid UTF-8 shows U+FFFD in its place, and
/// control characters are escaped, so the result is valid JSON whatever the
/// answers held. A distance is given in kilometres to three decimals.
std::string FormatJsonDocument(const RunDocument& document);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_JSON_REPORT_H_

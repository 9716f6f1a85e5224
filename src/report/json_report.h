#ifndef TOSHOKAN_REPORT_JSON_REPORT_H_
#define TOSHOKAN_REPORT_JSON_REPORT_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/book_titles.h"
#include "retrieval/answers/library_answers.h"
#include "retrieval/answers/nearby.h"

namespace toshokan {

/// The version of the documents' layout, "schema" in each: raised only when
/// a key is taken away or changes its type or meaning, never for a key
/// added (doc/json-schema.json describes them).
inline constexpr int kJsonSchemaVersion = 1;

/// A stored answer the document could not read: its part is null.
struct UnreadAnswer {
  std::string file;     // "geo0.xml"
  std::string message;  // what is wrong with it, without the file's name
};

/// What a run found, as --json prints it.
struct RunDocument {
  std::optional<GeoPoint> point;  // nothing when the geocode is no point
  std::string search_word;        // UTF-8
  std::uint64_t prefecture = 0;   // libraries in the prefecture's list
  std::vector<NearbyLibrary> nearby;  // nearest first
  std::optional<std::string> session;
  int polls = 0;
  std::string checked_at;  // when the check completed, RFC 3339 in UTC
  /// The books, when they are not read from stored answers.
  std::vector<CheckedBook> books;
  /// Keys of "check" after "books", in their order (an object).
  nlohmann::ordered_json check_more = nlohmann::ordered_json::object();
  /// What the reading list names the books ("title", "author"); nullptr
  /// for nothing.
  const BookTitles* titles = nullptr;
  /// --plan: the document's "plan", after "check".
  std::optional<nlohmann::ordered_json> plan;
  /// Parts whose stored answer could not be read: null in the document.
  bool prefecture_unread = false;
  bool nearby_unread = false;
  bool books_unread = false;
  /// The answers that could not be read, in the order of their requests:
  /// "errors" at the document's end, only when there are any.
  std::vector<UnreadAnswer> errors;
};

/// Hands the check's books, in order, to the steps it is given.
using CheckBooks = std::function<void(const CheckAnswerInOrder& steps)>;

/// The books of `books`, as CheckBooks.
CheckBooks BooksOf(const std::vector<CheckedBook>& books);

/// The books of the stored check answers `xml_files`, in order, read as
/// they are written.
CheckBooks BooksOfFiles(const std::vector<std::string>& xml_files);

/// Receives the document in pieces.
using JsonSink = std::function<void(std::string_view piece)>;

/// Writes the document to `out` as it is built, so that a check answer of
/// any size is never held: one JSON text in UTF-8, ending in a line feed.
/// Keys keep their order; text that is not valid UTF-8 shows U+FFFD in its
/// place, and control characters are escaped, so the result is valid JSON
/// whatever the answers held. A distance is given in kilometres to three
/// decimals. Each library of the check gets "available" and "state", and
/// where `places` knows it, "formal" and "distance_km".
void WriteJsonDocument(const RunDocument& document, const CheckBooks& books,
                       const LibraryPlaces& places, const JsonSink& out);

/// `out` as a terminal should get a document: every C1 control (U+0080 to
/// U+009F, which a terminal takes for the start of CSI, OSC or DCS) goes
/// out as its escape "\u009b", so the service's text cannot drive the
/// terminal. The document stays valid and means the same: a C1 control can
/// stand only inside a string. Text that is not a C1 control passes as it
/// came, whatever the pieces it is cut into.
JsonSink EscapingC1Controls(JsonSink out);

/// The whole document with the books of `document.books`, as one text.
std::string FormatJsonDocument(const RunDocument& document,
                               const LibraryPlaces& places = {});

/// `time` as RFC 3339 in UTC: "2026-12-22T09:30:00Z".
std::string Rfc3339Utc(std::time_t time);

/// {"lon": ..., "lat": ...}, or null.
nlohmann::ordered_json GeoPointJson(const std::optional<GeoPoint>& point);

/// Kilometres to three decimals, or null.
nlohmann::ordered_json DistanceJson(const std::optional<double>& km);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_JSON_REPORT_H_

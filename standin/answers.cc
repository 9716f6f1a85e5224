/*
 * Picks libraries by prefecture or distance and builds the XML text of the library list and of the
 * lending check. The finders return indexes into data.libraries, so LibraryListAnswer must be
 * given the same LibraryData that the picks came from. CheckAnswer keeps no state between calls:
 * it works out each lending state from a hash of book, system and library, so a repeated check
 * gives the same answer. The style sets the line ends and the encoding named in the declaration,
 * but converts nothing.
 */
#include "answers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace toshokan::standin {

namespace {

constexpr double kEarthRadiusKm = 6371.0;

/// Appends text with the five XML special characters escaped; attribute
/// values go through here too, so quotes are escaped as well.
void AppendEscaped(std::string& out, std::string_view text) {
  // Working byte by byte is enough for UTF-8, since the bytes of a multi-byte character are all
  // 0x80 or above and cannot equal one of these.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

/// Appends one line "<tag>text</tag>".
void AppendElement(std::string& out, std::string_view tag,
                   std::string_view text, const AnswerStyle& style) {
  // Only the text is escaped; the tag must already be a valid XML name.
  out += '<';
  out += tag;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += tag;
  out += '>';
  out += style.line_end;
}

// Writes the line as it stands, so it is for markup and not for data.
void AppendLine(std::string& out, std::string_view line,
                const AnswerStyle& style) {
  out += line;
  out += style.line_end;
}

void AppendDeclaration(std::string& out, const AnswerStyle& style) {
  out += "<?xml version=\"1.0\" encoding=\"";
  out += style.encoding_name;
  out += "\"?>";
  out += style.line_end;
}

/// 32-bit FNV-1a: tiny, and fixed by its definition, so every build and every
/// platform agrees on the lending states.
std::uint32_t Fnv1a(std::uint32_t hash, std::string_view text) {
  // With a signed char, bytes from 0x80 up would be sign-extended and give another hash on some
  // platforms.
  for (unsigned char c : text) {
    hash ^= c;
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::vector<PickedLibrary> FindByPrefecture(const LibraryData& data,
                                            std::string_view pref) {
  std::vector<PickedLibrary> picked;
  for (std::size_t i = 0; i < data.libraries.size(); ++i) {
    // An empty `pref` matches every library. The distance stays 0 because no point was given.
    if (data.libraries[i].pref.starts_with(pref)) picked.push_back({i, 0});
  }
  return picked;
}

// The haversine formula on a sphere, with longitude before latitude in the arguments. One degree
// of latitude along a meridian gives 6371 * pi / 180, about 111.19 km.
double DistanceKm(double lon1, double lat1, double lon2, double lat2) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  double phi1 = lat1 * kRadians;
  double phi2 = lat2 * kRadians;
  double dphi = (lat2 - lat1) * kRadians;
  double dlambda = (lon2 - lon1) * kRadians;
  double a = std::sin(dphi / 2) * std::sin(dphi / 2) +
             std::cos(phi1) * std::cos(phi2) * std::sin(dlambda / 2) *
                 std::sin(dlambda / 2);
  // Rounding can lift the root just above 1 for points on opposite sides of the globe, where asin
  // would return NaN.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

std::vector<PickedLibrary> FindNearest(const LibraryData& data,
                                       double longitude, double latitude,
                                       std::size_t count) {
  std::vector<PickedLibrary> all;
  all.reserve(data.libraries.size());
  for (std::size_t i = 0; i < data.libraries.size(); ++i) {
    const Library& library = data.libraries[i];
    all.push_back({i, DistanceKm(longitude, latitude, library.longitude,
                                 library.latitude)});
  }
  // Keeps the middle iterator of the sort within the list: a count of 10 with 3 libraries becomes
  // 3.
  count = std::min(count, all.size());
  std::partial_sort(all.begin(), all.begin() + count, all.end(),
                    [](const PickedLibrary& a, const PickedLibrary& b) {
                      if (a.distance_km != b.distance_km) {
                        return a.distance_km < b.distance_km;
                      }
                      // partial_sort is not stable, so file order among equal distances has to be
                      // part of the comparison.
                      return a.index < b.index;
                    });
  all.resize(count);
  return all;
}

std::string LibraryListAnswer(const LibraryData& data,
                              const std::vector<PickedLibrary>& picked,
                              bool with_distance, const AnswerStyle& style) {
  std::string out;
  // An estimate that saves reallocations; longer text still fits, as the string grows.
  out.reserve(128 + picked.size() * 640);
  AppendDeclaration(out, style);
  AppendLine(out, "<Libraries>", style);
  for (const PickedLibrary& pick : picked) {
    const Library& library = data.libraries[pick.index];
    AppendLine(out, "<Library>", style);
    AppendElement(out, "systemid", library.systemid, style);
    AppendElement(out, "systemname", library.systemname, style);
    AppendElement(out, "libkey", library.libkey, style);
    AppendElement(out, "libid", library.libid, style);
    AppendElement(out, "short", library.short_name, style);
    AppendElement(out, "formal", library.formal, style);
    AppendElement(out, "address", library.address, style);
    AppendElement(out, "pref", library.pref, style);
    AppendElement(out, "city", library.city, style);
    AppendElement(out, "post", library.post, style);
    AppendElement(out, "tel", library.tel, style);
    // Uses the coordinates' text from the data, longitude first, so the digits are not changed by
    // a round trip through double.
    AppendElement(out, "geocode",
                  library.longitude_text + "," + library.latitude_text, style);
    AppendElement(out, "category", library.category, style);
    // Picks from FindByPrefecture carry a distance of 0 that means nothing, so their caller has to
    // pass false.
    if (with_distance) {
      std::array<char, 64> distance;
      std::snprintf(distance.data(), distance.size(), "%.6f",
                    pick.distance_km);
      AppendElement(out, "distance", distance.data(), style);
    }
    AppendLine(out, "</Library>", style);
  }
  AppendLine(out, "</Libraries>", style);
  return out;
}

std::string_view LendingState(std::string_view isbn, std::string_view systemid,
                              std::string_view libkey) {
  // Two tenths of the libraries do not hold a given book; lendable is the
  // most common state among those that do.
  static constexpr std::array<std::string_view, 10> kStates = {
      "",       "",         "貸出可", "貸出可", "貸出可",
      "貸出中", "館内のみ", "蔵書あり", "予約中", "準備中"};
  std::uint32_t hash = 2166136261u;
  hash = Fnv1a(hash, isbn);
  // The tab marks where a field ends; without it "ab" with "c" and "a" with "bc" would hash alike.
  hash = Fnv1a(hash, "\t");
  hash = Fnv1a(hash, systemid);
  hash = Fnv1a(hash, "\t");
  hash = Fnv1a(hash, libkey);
  // A hash ending in the decimal digit 2 picks 貸出可. The order and number of the entries are part
  // of the result, so changing either changes the states of existing books. The view points at a
  // literal and stays valid after the call.
  return kStates[hash % kStates.size()];
}

std::string CheckAnswer(const LibraryData& data, const CheckRequest& check,
                        const std::string& session, bool complete,
                        const AnswerStyle& style) {
  std::string out;
  AppendDeclaration(out, style);
  AppendLine(out, "<result>", style);
  AppendElement(out, "session", session, style);
  AppendElement(out, "continue", complete ? "0" : "1", style);
  AppendLine(out, "<books>", style);
  for (const std::string& isbn : check.isbns) {
    out += "<book isbn=\"";
    AppendEscaped(out, isbn);
    out += "\">";
    out += style.line_end;
    for (const std::string& systemid : check.systemids) {
      out += "<system systemid=\"";
      AppendEscaped(out, systemid);
      out += "\">";
      out += style.line_end;
      auto system = data.by_system.find(systemid);
      std::string_view status = "Running";
      // An unknown system is reported as "Error" only once the check is complete; until then it
      // looks like any other.
      if (complete) status = system == data.by_system.end() ? "Error" : "OK";
      AppendElement(out, "status", status, style);
      AppendLine(out, "<libkeys>", style);
      if (complete && system != data.by_system.end()) {
        for (std::size_t index : system->second) {
          const Library& library = data.libraries[index];
          std::string_view state =
              LendingState(isbn, systemid, library.libkey);
          // A library without the book is left out, so a system can be "OK" with an empty libkeys
          // element.
          if (state.empty()) continue;
          out += "<libkey name=\"";
          AppendEscaped(out, library.libkey);
          out += "\">";
          // Needs no escaping, as no entry of the state table contains an XML special character.
          out += state;
          out += "</libkey>";
          out += style.line_end;
        }
      }
      AppendLine(out, "</libkeys>", style);
      AppendLine(out, "</system>", style);
    }
    AppendLine(out, "</book>", style);
  }
  AppendLine(out, "</books>", style);
  AppendLine(out, "</result>", style);
  return out;
}

}  // namespace toshokan::standin

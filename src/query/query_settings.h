#ifndef TOSHOKAN_QUERY_QUERY_SETTINGS_H_
#define TOSHOKAN_QUERY_QUERY_SETTINGS_H_

#include <cstddef>
#include <string>

namespace toshokan {

/// The query values of one run: filled from the command line (a field too
/// short for its request is sent as the default), and the session
/// identifier of the running check. Empty at start; one record lives for the
/// whole run, and building an address leaves it as it was.
struct QuerySettings {
  std::string pref;      // the percent-encoded search word
  std::string geocode;   // longitude,latitude
  std::string systemid;  // library-system identifiers, comma-separated
  std::string isbn;      // ISBNs, comma-separated
  std::string session;   // session identifier of the running check
};

/// Longest value each field may hold, in bytes.
inline constexpr std::size_t kPrefLimit = 255;
inline constexpr std::size_t kGeocodeLimit = 59;
inline constexpr std::size_t kSystemIdLimit = 255;
inline constexpr std::size_t kIsbnLimit = 255;
inline constexpr std::size_t kSessionLimit = 40;

}  // namespace toshokan

#endif  // TOSHOKAN_QUERY_QUERY_SETTINGS_H_

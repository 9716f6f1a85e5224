#ifndef TOSHOKAN_QUERY_API_VOCABULARY_H_
#define TOSHOKAN_QUERY_API_VOCABULARY_H_

// Everything the program says to the library web service, in one place.

namespace toshokan::api {

inline constexpr char kLibraryPath[] = "/library";
inline constexpr char kCheckPath[] = "/check";

inline constexpr char kAppKeyQuery[] = "?appkey=";
inline constexpr char kPrefKey[] = "&pref=";
inline constexpr char kGeocodeKey[] = "&geocode=";
inline constexpr char kIsbnKey[] = "&isbn=";
inline constexpr char kSystemIdKey[] = "&systemid=";
inline constexpr char kSessionQuery[] = "?session=";
inline constexpr char kFormatXml[] = "&format=xml";

// What the scan looks for in an answer.
inline constexpr char kSessionElement[] = "session";
inline constexpr char kContinueElement[] = "continue";

}  // namespace toshokan::api

#endif  // TOSHOKAN_QUERY_API_VOCABULARY_H_

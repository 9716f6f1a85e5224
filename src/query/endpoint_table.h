#ifndef TOSHOKAN_QUERY_ENDPOINT_TABLE_H_
#define TOSHOKAN_QUERY_ENDPOINT_TABLE_H_

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "query/api_vocabulary.h"
#include "query/query_settings.h"

namespace toshokan {

/// One query of the run: where it goes and where its answer is stored. The
/// request address is the base address followed by `request_path`.
struct EndpointRow {
  const char* request_path;
  const char* text_file;
  const char* xml_file;
};

/// The marker of the terminator row, in every field.
inline constexpr char kTerminatorField[] = " ";

/// The whole query plan, in the order the run makes the requests.
inline constexpr EndpointRow EndpointTable[] = {
    {api::kLibraryPath, "pref0.txt", "pref0.xml"},
    {api::kLibraryPath, "geo0.txt", "geo0.xml"},
    {api::kCheckPath, "isbn0.txt", "isbn0.xml"},
    {kTerminatorField, kTerminatorField, kTerminatorField},
};

/// The check row: the only row that is polled.
inline constexpr std::size_t kCheckRow = 2;

/// The value key each row's query prefix ends with, row by row, with the
/// terminator.
inline constexpr const char* kQueryValueKeys[] = {
    api::kPrefKey, api::kGeocodeKey, api::kIsbnKey, kTerminatorField};

/// The query prefixes of the rows: "?appkey=" + key + the row's value key;
/// the terminator entry is " ".
std::array<std::string, 4> QueryPrefixes(std::string_view appkey);

/// The number of rows before the terminator row (whose request address is
/// " "), counted at run time.
std::size_t CountEndpointRows(std::span<const EndpointRow> table);

/// The longest request address that fits, in bytes.
inline constexpr std::size_t kAddressLimit = 999;

/// The default values written into the query settings when a field is too
/// short.
std::string DefaultGeocode();
inline constexpr char kDefaultIsbn[] = "4880861561,4880862843";
inline constexpr char kDefaultSystemId[] =
    "Chiba_Kisarazu,Chiba_Sodegaura,Chiba_Kimitsu,Tokyo_Setagaya,"
    "Kanagawa_Yokohama,Kanagawa_Kawasaki";

/// What an address is composed from besides the query settings.
struct ServiceAddress {
  std::string base_url;  // scheme, host, [port], [path]; no trailing '/'
  std::string appkey;
};

/// A composed request: the address and the value its row's key was given,
/// defaults applied and not yet percent-encoded (for the check row the
/// ISBNs, "&systemid=" and the system list, the value the service's field
/// limit counts).
struct RequestAddress {
  std::string address;
  std::string value;
};

/// Composes the request address of row `row` of `table` from `query`, which
/// it leaves as it was; a field too short for its row is sent as the default.
/// Values other than the already encoded search word have every byte outside
/// A-Z a-z 0-9 - . _ ~ , percent-encoded, so no value can add a query key.
/// A value or address that does not fit throws RunError(kExitUsage).
RequestAddress BuildRequestAddress(std::size_t row, const QuerySettings& query,
                                   const ServiceAddress& service,
                                   std::span<const EndpointRow> table = EndpointTable);

/// The check row's address as BuildRequestAddress composes it, asking about
/// `isbns` instead of the query's ISBNs (one check of a reading list).
RequestAddress BuildCheckAddress(std::string_view isbns,
                                 const QuerySettings& query,
                                 const ServiceAddress& service,
                                 std::span<const EndpointRow> table = EndpointTable);

/// The poll address of a running check: the row's request address, then
/// "?session=" and the (percent-encoded) session identifier, then
/// "&format=xml". It carries no application key.
std::string BuildPollAddress(std::size_t row, const QuerySettings& query,
                             const ServiceAddress& service,
                             std::span<const EndpointRow> table = EndpointTable);

/// Percent-encodes (%XX) every byte outside A-Z a-z 0-9 - . _ ~ ,
std::string EncodeQueryValue(std::string_view value);

}  // namespace toshokan

#endif  // TOSHOKAN_QUERY_ENDPOINT_TABLE_H_

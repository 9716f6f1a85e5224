/*
 * Composes the addresses of the library web service's requests from the endpoint table, the query
 * settings, the base URL and the application key. A request address grows from left to right
 * (base, path, key prefix, value, format key), and its length is checked once the last part is on.
 * The check row has its own builder because it joins two lists under one field limit;
 * BuildRequestAddress hands that row over to it. Poll addresses are built separately, with a
 * session in place of the key.
 */
#include "query/endpoint_table.h"

#include <charconv>
#include <cstring>

#include "base/messages.h"
#include "base/run_error.h"
#include "query/check_lists_fit.h"

namespace toshokan {
namespace {

bool IsSafeQueryByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~' || c == ',';
}

// "%f" of a single-precision value, without the locale: a decimal comma in
// the address would change the request.
void AppendFixed6(std::string& out, float value) {
  char buffer[64];
  // A float has at most 39 digits before the point, so with sign, point and six decimals it needs
  // 47 bytes and to_chars cannot run out of room.
  auto result = std::to_chars(buffer, buffer + sizeof buffer,
                              static_cast<double>(value),
                              std::chars_format::fixed, 6);
  out.append(buffer, result.ptr);
}

// The format key ends every request; the whole must fit the address limit.
void EndAddress(std::string& address, const EndpointRow& row) {
  address += api::kFormatXml;
  if (address.size() > kAddressLimit) {
    throw RunError(kExitUsage,
                   // TRANSLATORS: the XML file, the address's length, the
                   // most that fit.
                   Format(_("the request address for %s is %s characters long; at most %s fit"),
                          {row.xml_file, std::to_string(address.size()),
                           std::to_string(kAddressLimit)}));
  }
}

}  // namespace

std::array<std::string, 4> QueryPrefixes(std::string_view appkey) {
  std::array<std::string, 4> prefixes;
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    if (std::strcmp(kQueryValueKeys[i], kTerminatorField) == 0) {
      prefixes[i] = std::string(kTerminatorField);
    } else {
      prefixes[i] = std::string(api::kAppKeyQuery) + std::string(appkey) +
                    kQueryValueKeys[i];
    }
  }
  return prefixes;
}

std::size_t CountEndpointRows(std::span<const EndpointRow> table) {
  std::size_t count = 0;
  // The size is tested first, so a table without a terminator row ends at its last row instead of
  // being read past it.
  while (count < table.size() &&
         std::strcmp(table[count].request_path, kTerminatorField) != 0) {
    ++count;
  }
  return count;
}

std::string DefaultGeocode() {
  std::string text;
  AppendFixed6(text, 139.63136291503906f);
  text += ',';
  AppendFixed6(text, 35.50985336303711f);
  return text;
}

std::string EncodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // As unsigned char, bytes from 0x80 up stay positive and c >> 4 remains a valid index into kHex:
  // 0xE5 gives %E5.
  for (unsigned char c : value) {
    if (IsSafeQueryByte(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

RequestAddress BuildRequestAddress(std::size_t row, const QuerySettings& query,
                                   const ServiceAddress& service,
                                   std::span<const EndpointRow> table) {
  if (row == kCheckRow) return BuildCheckAddress(query.isbn, query, service, table);
  // The row has to be below both the table's size and 4, the number of prefixes.
  RequestAddress built{service.base_url + table[row].request_path, {}};
  built.address += QueryPrefixes(service.appkey)[row];
  switch (row) {
    case 0:
      built.value = query.pref;
      // The search word comes already percent-encoded; encoding it again would turn %e5 into
      // %25e5. An empty one is sent as it is.
      built.address += built.value;
      break;
    case 1:
      built.value = query.geocode.size() < 3 ? DefaultGeocode() : query.geocode;
      built.address += EncodeQueryValue(built.value);
      break;
    default:
      break;
  }
  EndAddress(built.address, table[row]);
  return built;
}

RequestAddress BuildCheckAddress(std::string_view isbns,
                                 const QuerySettings& query,
                                 const ServiceAddress& service,
                                 std::span<const EndpointRow> table) {
  // The length of the whole list is tested, not that of each ISBN; an empty list also becomes the
  // default pair.
  const std::string isbn(isbns.size() < 10 ? std::string_view(kDefaultIsbn) : isbns);
  const std::string systemid =
      query.systemid.size() < 3 ? std::string(kDefaultSystemId) : query.systemid;
  RequestAddress built{service.base_url + table[kCheckRow].request_path,
                       isbn + api::kSystemIdKey + systemid};
  // This limit counts the lists before encoding; EndAddress measures the encoded form, in which
  // one byte can take three.
  if (built.value.size() > kIsbnLimit) {
    throw RunError(kExitUsage, ListsDoNotFitMessage(isbn, systemid));
  }
  built.address += QueryPrefixes(service.appkey)[kCheckRow];
  built.address += EncodeQueryValue(isbn);
  // Appended unencoded, because here & and = must act as separators; inside a value they become
  // %26 and %3D.
  built.address += api::kSystemIdKey;
  built.address += EncodeQueryValue(systemid);
  EndAddress(built.address, table[kCheckRow]);
  return built;
}

std::string BuildPollAddress(std::size_t row, const QuerySettings& query,
                             const ServiceAddress& service,
                             std::span<const EndpointRow> table) {
  std::string address = service.base_url + table[row].request_path;
  address += api::kSessionQuery;
  address += EncodeQueryValue(query.session);
  address += api::kFormatXml;
  return address;
}

}  // namespace toshokan

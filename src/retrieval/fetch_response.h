#ifndef TOSHOKAN_RETRIEVAL_FETCH_RESPONSE_H_
#define TOSHOKAN_RETRIEVAL_FETCH_RESPONSE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "retrieval/http_client.h"

namespace toshokan {

/// One answer of the service, as received.
struct ResponseText {
  std::string text;
  std::size_t byte_count = 0;
};

/// The most a single read asks of the session.
inline constexpr std::size_t kFetchChunkSize = 6000;

/// Downloads `address` through the run's session, stores the raw answer byte
/// for byte in `xml_file_name` (replaced atomically, only when the whole
/// answer has arrived), and returns it. Any failure throws RunError and leaves
/// the earlier file untouched: a failed request or read keeps its status (2,
/// or 130 when interrupted) and reads "<file>: <masked address>: <cause>"; a
/// NUL byte in the answer is status 2; a file that cannot be written is 3.
ResponseText FetchResponse(HttpSession& session, const std::string& address,
                           const std::string& xml_file_name);

/// The address with the value of its appkey query key replaced by "***", for
/// messages.
std::string MaskAppKey(std::string_view address);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_FETCH_RESPONSE_H_

#include "retrieval/fetch_response.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/run_error.h"
#include "retrieval/atomic_file.h"

namespace toshokan {
namespace {

// Room for a chunk and a terminator, as the answer's first reader expects.
constexpr std::size_t kChunkBufferSize = kFetchChunkSize + 4;

// The most memory an announced length reserves up front; a longer answer
// still arrives whole, growing as it comes.
constexpr std::size_t kReserveLimit = std::size_t{256} << 20;

}  // namespace

ResponseText FetchResponse(HttpSession& session, const std::string& address,
                           const std::string& xml_file_name) {
  ResponseText response;
  std::unique_ptr<HttpRequest> request;
  std::unique_ptr<AtomicFile> file;
  std::array<char, kChunkBufferSize> chunk{};
  try {
    request = session.OpenUrl(address);
    file = std::make_unique<AtomicFile>(xml_file_name, AtomicFile::Mode::kBinary);
    // A big answer is copied once instead of at every doubling.
    response.text.reserve(std::min(request->AnnouncedSize(), kReserveLimit));
    for (;;) {
      std::size_t count = request->Read(chunk.data(), kFetchChunkSize);
      if (count == 0) break;
      if (count > kFetchChunkSize) {
        throw RunError(kExitService, "the HTTP client read more than it was asked");
      }
      chunk[count] = '\0';
      // The service's answers never hold a NUL byte; one would cut the text
      // short for everything that reads it after this, so the answer is
      // refused rather than stored.
      if (const void* nul = std::memchr(chunk.data(), '\0', count)) {
        std::size_t offset =
            response.text.size() + (static_cast<const char*>(nul) - chunk.data());
        throw RunError(kExitService, "the answer holds a NUL byte at offset " +
                                         std::to_string(offset));
      }
      file->Write(std::string_view(chunk.data(), count));
      // Appending grows the capacity geometrically: one exact reallocation
      // per chunk would copy a large answer over and over.
      response.text.append(chunk.data(), count);
    }
    request.reset();
    file->Commit();
  } catch (const RunError& error) {
    // A file that cannot be written already names itself; everything else is
    // the request's and names the file it was meant for and the address.
    if (error.status() == kExitLocalFile) throw;
    throw RunError(error.status(), xml_file_name + ": " + MaskAppKey(address) +
                                       ": " + error.what());
  }
  response.byte_count = response.text.size();
  return response;
}

std::string MaskAppKey(std::string_view address) {
  std::size_t query = address.find('?');
  if (query == std::string_view::npos) return std::string(address);
  std::size_t query_end = address.find('#', query);
  if (query_end == std::string_view::npos) query_end = address.size();

  std::string masked(address.substr(0, query + 1));
  std::size_t start = query + 1;
  while (start <= query_end) {
    std::size_t end = address.find('&', start);
    if (end == std::string_view::npos || end > query_end) end = query_end;
    std::string_view pair = address.substr(start, end - start);
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == "appkey") {
      masked.append(pair.substr(0, equals + 1)).append("***");
    } else {
      masked.append(pair);
    }
    if (end < query_end) masked.push_back('&');
    start = end + 1;
  }
  masked.append(address.substr(query_end));
  return masked;
}

}  // namespace toshokan

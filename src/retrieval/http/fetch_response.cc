#include "retrieval/http/fetch_response.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/run_error.h"

namespace toshokan {
namespace {

// Reads are gathered into pieces of at least this much (a read may bring
// less than it asks), so that the file is written in large calls.
constexpr std::size_t kPieceSize = 44 * kFetchChunkSize;

std::string LimitText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::string OverLimit(std::uint64_t max_bytes) {
  return "the answer is larger than " + LimitText(max_bytes) +
         ", the limit set by TOSHOKAN_MAX_ANSWER_MB (max_answer_mb)";
}

}  // namespace

ResponseStream::ResponseStream(std::unique_ptr<HttpRequest> request,
                               std::unique_ptr<AtomicFile> file,
                               std::string xml_file_name,
                               std::string shown_address, std::uint64_t max_bytes)
    : request_(std::move(request)),
      file_(std::move(file)),
      xml_file_name_(std::move(xml_file_name)),
      shown_address_(std::move(shown_address)),
      max_bytes_(max_bytes) {}

ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

std::string_view ResponseStream::Next() { return Next(piece_); }

std::string_view ResponseStream::Next(PieceBuffer& piece) {
  if (!request_) return {};
  // Room for one more full read past the piece's size.
  if (!piece) piece = std::make_unique_for_overwrite<char[]>(kPieceSize + kFetchChunkSize);
  std::size_t filled = 0;
  try {
    while (filled < kPieceSize) {
      const std::size_t count = request_->Read(piece.get() + filled, kFetchChunkSize);
      if (count == 0) {
        request_.reset();
        break;
      }
      if (count > kFetchChunkSize) {
        throw RunError(kExitService, "the HTTP client read more than it was asked");
      }
      filled += count;
      size_ += count;
      if (size_ > max_bytes_) throw RunError(kExitService, OverLimit(max_bytes_));
    }
  } catch (const RunError& error) {
    Fail(error.status(), error.what());
  }
  const std::string_view read(piece.get(), filled);
  file_->Write(read);
  return read;
}

void ResponseStream::Replay(const std::function<void(std::string_view)>& to) {
  file_->Flush();
  std::FILE* stored = std::fopen(file_->temporary_name().c_str(), "rb");
  if (stored == nullptr) {
    throw RunError(kExitLocalFile, "cannot read " + xml_file_name_ +
                                       " back: " + std::strerror(errno));
  }
  const PieceBuffer piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  std::uint64_t left = size_;
  while (left > 0) {
    const std::size_t wanted =
        left < kPieceSize ? static_cast<std::size_t>(left) : kPieceSize;
    const std::size_t count = std::fread(piece.get(), 1, wanted, stored);
    if (count == 0) break;
    left -= count;
    try {
      to(std::string_view(piece.get(), count));
    } catch (...) {
      std::fclose(stored);
      throw;
    }
  }
  const bool failed = std::ferror(stored) != 0;
  std::fclose(stored);
  if (failed || left > 0) {
    throw RunError(kExitLocalFile, "cannot read " + xml_file_name_ +
                                       " back: the stored answer is shorter");
  }
}

void ResponseStream::Commit() {
  request_.reset();
  file_->Commit();
}

void ResponseStream::Fail(int status, const std::string& cause) const {
  throw RunError(status, xml_file_name_ + ": " + shown_address_ + ": " + cause);
}

ResponseStream FetchResponse(HttpSession& session, const std::string& address,
                             const std::string& xml_file_name,
                             std::uint64_t max_answer_bytes) {
  const std::string shown = MaskAppKey(address);
  std::unique_ptr<HttpRequest> request;
  try {
    request = session.OpenUrl(address);
    if (request->AnnouncedSize() > max_answer_bytes) {
      throw RunError(kExitService, OverLimit(max_answer_bytes));
    }
  } catch (const RunError& error) {
    throw RunError(error.status(), xml_file_name + ": " + shown + ": " + error.what());
  }
  auto file = std::make_unique<AtomicFile>(xml_file_name, AtomicFile::Mode::kBinary);
  return ResponseStream(std::move(request), std::move(file), xml_file_name, shown,
                        max_answer_bytes);
}

ResponseText FetchResponse(HttpSession& session, const std::string& address,
                           const std::string& xml_file_name) {
  ResponseStream stream = FetchResponse(session, address, xml_file_name, kNoAnswerLimit);
  ResponseText response;
  for (std::string_view piece = stream.Next(); !piece.empty(); piece = stream.Next()) {
    response.text.append(piece);
  }
  stream.Commit();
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

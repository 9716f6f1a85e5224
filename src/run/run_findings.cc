#include "run/run_findings.h"

#include <iterator>
#include <vector>

#include "base/run_error.h"
#include "retrieval/api_vocabulary.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

constexpr std::size_t kPrefRow = 0;
constexpr std::size_t kGeoRow = 1;

// The shortest system list the check row could get: what must fit before
// the first request when the real list comes from the answer to the point.
constexpr char kShortestSystemList[] = "___";
// The shortest ISBN list a check request is sent with: one ISBN-10.
constexpr std::size_t kShortestIsbnList = 10;

std::string Joined(const std::vector<std::string>& items, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += ',';
    joined += items[i];
  }
  return joined;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeSearchWord(std::string_view encoded) {
  std::string word;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() &&
        HexValue(encoded[i + 1]) >= 0 && HexValue(encoded[i + 2]) >= 0) {
      word += static_cast<char>(HexValue(encoded[i + 1]) * 16 +
                                HexValue(encoded[i + 2]));
      i += 2;
    } else {
      word += encoded[i];
    }
  }
  return word;
}

RunFindings::RunFindings(const RunOptions& options, ErrorLine warn)
    : options_(options), warn_(std::move(warn)) {}

void RunFindings::PrepareTrial(QuerySettings& trial) const {
  if (options_.near != 0) trial.systemid = kShortestSystemList;
}

void RunFindings::AfterRow(std::size_t row, QuerySettings& query,
                           const ServiceAddress& service,
                           std::span<const EndpointRow> table) {
  if (row == kPrefRow && options_.json) {
    document_.prefecture = CountLibraries(table[row].xml_file);
  } else if (row == kGeoRow && (options_.json || options_.near != 0)) {
    document_.nearby = SortNearestFirst(ReadLibraries(table[row].xml_file),
                                        ParseGeoPoint(query.geocode));
    if (options_.near != 0) ChooseSystems(query, service, table);
  }
}

void RunFindings::AfterChecks(const CheckRound& checks) {
  document_.polls = checks.polls();
  if (!options_.json) return;
  for (const StoredCheck& check : checks.checks) {
    std::vector<CheckedBook> books = ReadCheckAnswer(check.xml_file);
    std::move(books.begin(), books.end(), std::back_inserter(document_.books));
    if (options_.isbn_file) {
      document_.checks.push_back({check.xml_file, check.session, check.polls});
    }
  }
}

void RunFindings::ChooseSystems(QuerySettings& query,
                                const ServiceAddress& service,
                                std::span<const EndpointRow> table) {
  const std::vector<std::string> systems =
      NearestSystems(document_.nearby, options_.near);
  if (systems.empty()) {
    throw RunError(kExitService,
                   std::string(table[kGeoRow].xml_file) +
                       " names no library with a library system near " +
                       PrintableLine(query.geocode) + "; nothing to check");
  }
  // As many of the nearest systems as the check request has room for: the
  // list comes from the service, so its length is not the user's doing.
  for (std::size_t count = systems.size(); count > 0; --count) {
    QuerySettings trial = query;
    trial.systemid = Joined(systems, count);
    try {
      BuildRequestAddress(kCheckRow, trial, service, table);
    } catch (const RunError&) {
      continue;
    }
    if (count < systems.size()) {
      std::vector<std::string> left(systems.begin() + count, systems.end());
      warn_("toshokan: the check request has room for " +
            std::to_string(count) + " of the " +
            std::to_string(systems.size()) +
            " nearest library systems; left out: " +
            PrintableLine(Joined(left, left.size())) + "\n");
    }
    query.systemid = Joined(systems, count);
    return;
  }
  // Found after two requests, so a fault of the service's (status 2), not a
  // usage error: an id longer than the shortest ISBN list leaves room for is
  // no library system's.
  const std::size_t longest_id =
      kIsbnLimit - kShortestIsbnList - std::string_view(api::kSystemIdKey).size();
  if (systems.front().size() > longest_id) {
    throw RunError(kExitService,
                   std::string(table[kGeoRow].xml_file) +
                       " names the nearest library system with an id of " +
                       std::to_string(systems.front().size()) +
                       " characters, more than a check request has room for (" +
                       std::to_string(longest_id) + "); the service's answer is at fault");
  }
  throw RunError(kExitService,
                 "the ISBN list leaves no room in the check request for the "
                 "nearest library system, " + PrintableLine(systems.front()) +
                     "; give fewer ISBNs");
}

std::string RunFindings::Document(const QuerySettings& query) {
  document_.point = ParseGeoPoint(query.geocode);
  document_.search_word = DecodeSearchWord(query.pref);
  if (!query.session.empty()) document_.session = query.session;
  return FormatJsonDocument(document_);
}

}  // namespace toshokan

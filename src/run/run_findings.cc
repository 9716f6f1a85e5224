#include "run/run_findings.h"

#include <ctime>
#include <vector>

#include "base/run_error.h"
#include "report/brief_report.h"
#include "query/api_vocabulary.h"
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
  if (row == kPrefRow) {
    pref_file_ = table[row].xml_file;
    if (options_.json) document_.prefecture = CountLibraries(*pref_file_);
  } else if (row == kGeoRow) {
    geo_file_ = table[row].xml_file;
    if (options_.json || options_.near != 0) {
      NearbyFindings found = FindNearby(
          *geo_file_, ParseGeoPoint(query.geocode),
          options_.json ? kNearbyRoom : 0, static_cast<std::size_t>(options_.near));
      document_.nearby = std::move(found.nearest);
      nearest_with_system_ = std::move(found.nearest_with_system);
    }
    if (options_.near != 0) ChooseSystems(query, service, table);
  }
}

void RunFindings::AfterChecks(const CheckRound& checks) {
  document_.polls = checks.polls();
  for (const StoredCheck& check : checks.checks) CheckCompleted(check.xml_file);
  if (options_.isbn_file) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const StoredCheck& check : checks.checks) {
      nlohmann::ordered_json one = nlohmann::ordered_json::object();
      one["file"] = check.xml_file;
      one["session"] = check.session.empty()
                           ? nlohmann::ordered_json(nullptr)
                           : nlohmann::ordered_json(check.session);
      one["polls"] = check.polls;
      list.push_back(std::move(one));
    }
    document_.check_more["checks"] = std::move(list);
  }
}

void RunFindings::CheckCompleted(const std::string& xml_file) {
  check_files_.push_back(xml_file);
  document_.checked_at = Rfc3339Utc(std::time(nullptr));
}

void RunFindings::ChooseSystems(QuerySettings& query,
                                const ServiceAddress& service,
                                std::span<const EndpointRow> table) {
  const std::vector<std::string> systems =
      NearestSystems(nearest_with_system_, options_.near);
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
            ServiceTextForMessage(Joined(left, left.size())) + "\n");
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
                 "nearest library system, " + ServiceTextForMessage(systems.front()) +
                     "; give fewer ISBNs");
}

void RunFindings::WriteDocument(const QuerySettings& query,
                                const JsonSink& out) {
  document_.point = ParseGeoPoint(query.geocode);
  document_.search_word = DecodeSearchWord(query.pref);
  if (!query.session.empty()) document_.session = query.session;
  if (document_.checked_at.empty()) {
    document_.checked_at = Rfc3339Utc(std::time(nullptr));
  }
  LibraryPlaces places;
  CheckAnswerSteps wanted;
  wanted.library = [&places](const CheckedSystem& system,
                             CheckedLibrary& library) {
    if (system.systemid && library.name) {
      places.Want(*system.systemid, *library.name);
    }
  };
  for (const std::string& file : check_files_) ScanCheckAnswer(file, wanted);
  if (!places.empty()) {
    // The answer to the point first: it gives distances.
    if (geo_file_) places.Fill(*geo_file_, document_.point, true);
    if (pref_file_) places.Fill(*pref_file_, document_.point, false);
  }
  WriteJsonDocument(document_, BooksOfFiles(check_files_), places, out);
}

void RunFindings::PrintBrief(const QuerySettings& query,
                             Console& console) const {
  PrintBriefReport({check_files_, geo_file_, ParseGeoPoint(query.geocode)},
                   console);
}

}  // namespace toshokan

#include "run/watch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/messages.h"
#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "run/progress_line.h"

namespace toshokan {
namespace {

// A system the service could not ask this time says nothing of its
// libraries: their statuses stand as an earlier round left them.
bool WasAsked(const CheckedSystem& system) {
  return system.status != "Error" && system.status != "Running";
}

// A "-" on either side stands for a library that was absent from that round.
std::string ChangeLine(const std::string& isbn, const std::string& systemid,
                       const std::string& library, std::string_view before,
                       std::string_view after) {
  return isbn + "  " + library + " (" + systemid + "): " +
         std::string(before) + " → " + std::string(after);
}

}  // namespace

std::string FormatDateAndMinute(const std::tm& time) {
  char text[64];
  // In std::tm years count from 1900 and months from 0, so tm_mon 0 prints as 01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d",
                time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                time.tm_hour, time.tm_min);
  return text;
}

std::string FormatMinute(const std::tm& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", time.tm_hour, time.tm_min);
  return text;
}

// Looks at every system, even those TakeRound skips as not asked.
bool AnyAvailable(const std::vector<CheckedBook>& books) {
  for (const CheckedBook& book : books) {
    for (const CheckedSystem& system : book.systems) {
      for (const CheckedLibrary& library : system.libraries) {
        if (library.status == kAvailableStatus) return true;
      }
    }
  }
  return false;
}

std::vector<std::string> LendingStatuses::TakeRound(
    const std::vector<CheckedBook>& books) {
  StartRound();
  for (const CheckedBook& book : books) {
    for (const CheckedSystem& system : book.systems) {
      StartSystem(book.isbn.value_or(""), system.systemid.value_or(""));
      for (const CheckedLibrary& library : system.libraries) {
        if (library.name) AddLibrary(*library.name, library.status);
      }
      EndSystem(WasAsked(system));
    }
  }
  std::vector<std::string> lines;
  EndRound([&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void LendingStatuses::StartRound() {
  round_.clear();
  listed_.clear();
  lines_.clear();
}

void LendingStatuses::StartSystem(std::string_view isbn, std::string_view systemid) {
  key_ = Key(std::string(isbn), std::string(systemid));
  listing_ = Listing();
}

void LendingStatuses::AddLibrary(std::string_view name, std::string_view status) {
  // A name holds no NUL: an answer with one is refused before it is stored.
  // Places are 32 bits: a system of more than 4 GiB of names (far past any
  // memory this could run in) is followed no further.
  if (listing_.bytes.size() + name.size() + status.size() + 3 > UINT32_MAX) return;
  listing_.starts.push_back(static_cast<std::uint32_t>(listing_.bytes.size()));
  listing_.bytes.append(name);
  listing_.bytes.push_back('\0');
  // Only short words are kept for good: the table outlives every round.
  constexpr std::size_t kLongestKeptWord = 32;
  std::size_t word = 0;
  while (word < words_.size() && words_[word] != status) ++word;
  if (word == words_.size() && words_.size() < kOtherWord && status.size() <= kLongestKeptWord) {
    words_.emplace_back(status);
  }
  if (word < words_.size()) {
    listing_.bytes.push_back(static_cast<char>(word));
  } else {
    listing_.bytes.push_back(static_cast<char>(kOtherWord));
    listing_.bytes.append(status);
    listing_.bytes.push_back('\0');
  }
}

void LendingStatuses::EndSystem(bool asked) {
  listed_.push_back(key_);
  // A system the service could not ask says nothing of its libraries.
  if (!asked) return;
  // Asked twice in one round, a system is compared with what the round
  // said of it first.
  if (const auto in_round = round_.find(key_); in_round != round_.end()) {
    Compare(key_, in_round->second, listing_);
    in_round->second = std::move(listing_);
    return;
  }
  if (const auto known = known_.find(key_); known != known_.end()) {
    Compare(key_, known->second, listing_);
  }
  round_.emplace(key_, std::move(listing_));
}

void LendingStatuses::EndRound(const std::function<void(std::string_view line)>& line) {
  std::map<Key, Listing> kept;
  for (Key& key : listed_) {
    if (kept.contains(key)) continue;
    if (auto now = round_.find(key); now != round_.end()) {
      kept.emplace(std::move(key), std::move(now->second));
    } else if (auto before = known_.find(key); before != known_.end()) {
      kept.emplace(std::move(key), std::move(before->second));
    }
  }
  known_ = std::move(kept);
  round_.clear();
  listed_.clear();
  std::string_view rest = lines_;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  lines_.clear();
}

LendingStatuses::Entry LendingStatuses::At(const Listing& listing, std::size_t i) const {
  const char* const at = listing.bytes.data() + listing.starts[i];
  const std::string_view name(at);
  const unsigned char word = static_cast<unsigned char>(at[name.size() + 1]);
  if (word != kOtherWord) return {name, words_[word]};
  return {name, std::string_view(at + name.size() + 2)};
}

void LendingStatuses::Compare(const Key& key, const Listing& before, const Listing& now) {
  const auto add = [&](std::string_view name, std::string_view from, std::string_view to) {
    // The book as its lines name it: the ISBN, and the title where known.
    std::string shown = key.first;
    if (title_of) {
      const std::string_view title = title_of(key.first);
      if (!title.empty()) shown += "  " + std::string(title);
    }
    lines_ += ChangeLine(shown, key.second, std::string(name), from, to);
    lines_ += '\n';
  };
  // Names may repeat in a system: the k-th library of a name pairs with the
  // k-th of that name the round before. Both sides sorted by name (stably,
  // so that equal names keep their order) and merged.
  const auto by_name = [this](const Listing& listing) {
    std::vector<std::uint32_t> order(listing.starts.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return At(listing, a).name < At(listing, b).name;
    });
    return order;
  };
  constexpr std::uint32_t kUnpaired = UINT32_MAX;
  std::vector<std::uint32_t> pair_of_now(now.starts.size(), kUnpaired);
  std::vector<bool> paired(before.starts.size(), false);
  {
    const std::vector<std::uint32_t> b = by_name(before);
    const std::vector<std::uint32_t> n = by_name(now);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < b.size() && j < n.size()) {
      const std::string_view was = At(before, b[i]).name;
      const std::string_view is = At(now, n[j]).name;
      if (was < is) {
        ++i;
      } else if (is < was) {
        ++j;
      } else {
        pair_of_now[n[j]] = b[i];
        paired[b[i]] = true;
        ++i;
        ++j;
      }
    }
  }
  for (std::size_t j = 0; j < now.starts.size(); ++j) {
    const Entry is = At(now, j);
    if (pair_of_now[j] == kUnpaired) {
      add(is.name, "-", is.status);
    } else if (const Entry was = At(before, pair_of_now[j]); was.status != is.status) {
      add(is.name, was.status, is.status);
    }
  }
  for (std::size_t i = 0; i < before.starts.size(); ++i) {
    if (!paired[i]) {
      const Entry was = At(before, i);
      add(was.name, was.status, "-");
    }
  }
}

void WatchUntilAvailable(long interval_s, const WatchSteps& steps,
                         const RunSeams& seams) {
  ProgressLine progress(seams.progress_on_stderr, seams.err, seams.stderr_columns);
  LendingStatuses statuses;
  statuses.title_of = steps.title_of;
  std::string book_isbn;  // the book being read
  int failed_in_a_row = 0;
  for (int round = 1;; ++round) {
    if (round > 1) {
      // A script reading the lines as they come gets them before the wait.
      if (steps.flush) steps.flush();
      // TRANSLATORS: the round's number and the local time of its check
      // (18:00).
      progress.Show(Format(_("watching: round %1$s, next check %2$s"),
                           {std::to_string(round),
                            FormatMinute(seams.clock(interval_s))}));
      seams.waiter->Wait(interval_s * 1000);
      progress.Clear();
    }

    // Each answer is read as it streams, into the statuses alone: a round
    // holds no more of it than the change lines need.
    bool available = false;
    try {
      const std::vector<std::string> answers = steps.check_round();
      statuses.StartRound();
      for (const std::string& answer : answers) {
        CheckAnswerSteps read;
        read.book = [&](const std::optional<std::string>& isbn) {
          book_isbn = isbn.value_or("");
        };
        read.system = [&](const CheckedSystem& system) {
          statuses.StartSystem(book_isbn, system.systemid.value_or(""));
        };
        read.library = [&](const CheckedSystem&, CheckedLibrary& library) {
          if (library.status == kAvailableStatus) available = true;
          // A library without a name cannot be told from the next round's.
          if (library.name) statuses.AddLibrary(*library.name, library.status);
        };
        read.system_end = [&](const CheckedSystem& system) {
          statuses.EndSystem(WasAsked(system));
        };
        ScanCheckAnswer(answer, read);
      }
    } catch (const RunError& error) {
      // Only the service's faults pass: a setting, a local file, Ctrl-C or
      // a closed stdout ends the watch as it ends a run.
      if (error.status() != kExitService) throw;
      // What the round printed goes out before its error line.
      if (steps.flush) steps.flush();
      seams.err("toshokan: " + FormatDateAndMinute(seams.clock(0)) + "  " +
                error.what() + "\n");
      if (++failed_in_a_row == kWatchFailedRoundsLimit) {
        throw RunError(kExitService,
                       Format(_("%s rounds in a row failed; stopped watching"),
                              {std::to_string(kWatchFailedRoundsLimit)}));
      }
      continue;
    }
    failed_in_a_row = 0;

    std::string time;
    statuses.EndRound([&](std::string_view change) {
      if (!steps.change_line) return;
      if (time.empty()) time = FormatDateAndMinute(seams.clock(0));
      steps.change_line(time + "  " + std::string(change) + "\n");
    });
    if (steps.round_done) steps.round_done();
    if (available) {
      if (seams.out_is_terminal) seams.out("\a");
      return;
    }
  }
}

void WatchRows(RunRows& rows, ReportSources& sources, const QuerySettings& query,
               bool json, long interval_s, Console& console, Console& changes,
               const RunSeams& seams, const BookTitles& titles, bool plan) {
  std::size_t asked = 0;
  WatchSteps steps;
  steps.check_round = [&] {
    for (; asked < kCheckRow; ++asked) rows.Ask(asked);
    sources.StartCheck();
    return rows.AskChecks();
  };
  steps.flush = [&] { console.Flush(); };
  steps.title_of = [&titles](std::string_view isbn) { return titles.TitleOf(isbn); };
  if (json) {
    steps.round_done = [&] {
      // The plan comes once, in the document of the round that ends the
      // watch: the one where some book can be borrowed.
      std::optional<TripPlan> found;
      if (plan) {
        found = sources.MakePlan(query);
        if (found->stops.empty()) found.reset();
      }
      JsonLineFilter line(JsonDocumentSink(seams.out, seams.out_is_terminal));
      sources.WriteDocument(
          query, [&line](std::string_view piece) { line.Feed(piece); },
          found ? &*found : nullptr);
      line.Finish();
    };
  } else {
    steps.change_line = [&](std::string_view line) { PrintUtf8Text(changes, line); };
  }
  WatchUntilAvailable(interval_s, steps, seams);
}

// Drops whitespace outside strings and keeps everything inside them: `{"a b": 1}` becomes `{"a
// b":1}`. in_string_ and escaped_ last between calls, so a piece may end inside a string or right
// after a backslash.
void JsonLineFilter::Feed(std::string_view piece) {
  std::string kept;
  kept.reserve(piece.size());
  for (char c : piece) {
    if (in_string_) {
      kept += c;
      // The character after a backslash is taken as it is, so the quote in `\"` does not close the
      // string and the second backslash of `\\` does not start another escape.
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
      kept += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      kept += c;
    }
  }
  if (!kept.empty()) out_(kept);
}

void JsonLineFilter::Finish() { out_("\n"); }

// The result ends in a line feed. It is a single line for valid JSON, where line breaks inside
// strings are written as escapes.
std::string JsonOnOneLine(std::string_view document) {
  std::string line;
  JsonLineFilter filter([&line](std::string_view piece) { line += piece; });
  filter.Feed(document);
  filter.Finish();
  return line;
}

}  // namespace toshokan

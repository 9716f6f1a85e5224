#include "run/watch.h"

#include <cstdio>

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

std::string ChangeLine(const std::string& isbn, const std::string& systemid,
                       const std::string& library, std::string_view before,
                       std::string_view after) {
  return isbn + "  " + library + " (" + systemid + "): " +
         std::string(before) + " → " + std::string(after);
}

// The books of one round's stored check answers, in order.
std::vector<CheckedBook> BooksOfRound(const std::vector<std::string>& answers) {
  std::vector<CheckedBook> books;
  for (const std::string& answer : answers) {
    std::vector<CheckedBook> part = ReadCheckAnswer(answer);
    books.insert(books.end(), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
  }
  return books;
}

}  // namespace

std::string FormatDateAndMinute(const std::tm& time) {
  char text[64];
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
  std::vector<std::string> lines;
  for (const CheckedBook& book : books) {
    const std::string isbn = book.isbn.value_or("");
    // The book as its lines name it: the ISBN, and the title where known.
    std::string shown = isbn;
    if (title_of) {
      const std::string_view title = title_of(isbn);
      if (!title.empty()) shown += "  " + std::string(title);
    }
    for (const CheckedSystem& system : book.systems) {
      if (!WasAsked(system)) continue;
      const std::string systemid = system.systemid.value_or("");
      Libraries now;
      for (const CheckedLibrary& library : system.libraries) {
        // A library without a name cannot be told from the next round's.
        if (library.name) now.emplace_back(*library.name, library.status);
      }
      auto [known, first_time] = known_.try_emplace(Key(isbn, systemid));
      if (!first_time) {
        const Libraries& before = known->second;
        // Names may repeat in a system: each earlier entry pairs once.
        std::vector<bool> paired(before.size(), false);
        for (const auto& [name, status] : now) {
          std::size_t i = 0;
          while (i < before.size() && (paired[i] || before[i].first != name)) {
            ++i;
          }
          if (i == before.size()) {
            lines.push_back(ChangeLine(shown, systemid, name, "-", status));
            continue;
          }
          paired[i] = true;
          if (before[i].second != status) {
            lines.push_back(
                ChangeLine(shown, systemid, name, before[i].second, status));
          }
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
          if (!paired[i]) {
            lines.push_back(ChangeLine(shown, systemid, before[i].first,
                                       before[i].second, "-"));
          }
        }
      }
      known->second = std::move(now);
    }
  }
  return lines;
}

void WatchUntilAvailable(long interval_s, const WatchSteps& steps,
                         const RunSeams& seams) {
  ProgressLine progress(seams.progress_on_stderr, seams.err, seams.stderr_columns);
  LendingStatuses statuses;
  statuses.title_of = steps.title_of;
  int failed_in_a_row = 0;
  for (int round = 1;; ++round) {
    if (round > 1) {
      // A script reading the lines as they come gets them before the wait.
      if (steps.flush) steps.flush();
      progress.Show("watching: round " + std::to_string(round) + ", next check " +
                    FormatMinute(seams.clock(interval_s)));
      seams.waiter->Wait(interval_s * 1000);
      progress.Clear();
    }

    std::vector<CheckedBook> books;
    try {
      books = BooksOfRound(steps.check_round());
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
                       std::to_string(kWatchFailedRoundsLimit) +
                           " rounds in a row failed; stopped watching");
      }
      continue;
    }
    failed_in_a_row = 0;

    const std::vector<std::string> changes = statuses.TakeRound(books);
    if (steps.change_line && !changes.empty()) {
      const std::string time = FormatDateAndMinute(seams.clock(0));
      for (const std::string& change : changes) {
        steps.change_line(time + "  " + change + "\n");
      }
    }
    if (steps.round_done) steps.round_done();
    if (AnyAvailable(books)) {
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

void JsonLineFilter::Feed(std::string_view piece) {
  std::string kept;
  kept.reserve(piece.size());
  for (char c : piece) {
    if (in_string_) {
      kept += c;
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

std::string JsonOnOneLine(std::string_view document) {
  std::string line;
  JsonLineFilter filter([&line](std::string_view piece) { line += piece; });
  filter.Feed(document);
  filter.Finish();
  return line;
}

}  // namespace toshokan

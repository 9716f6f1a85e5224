#include "report/brief_report.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "base/messages.h"
#include "report/display_width.h"
#include "report/report_text.h"
#include "report/status_words.h"
#include "retrieval/answers/library_answers.h"

namespace toshokan {
namespace {

/// The libraries that lend a book now, holding only what their line needs:
/// the names back to back, the system id once for each run of libraries of
/// one system, and a distance only for those the answer to the point places.
/// A book lent by a million libraries then takes about twenty bytes each.
class LendingLibraries {
 public:
  void Add(std::string_view systemid, std::string_view name) {
    // Places are 32 bits: names past 4 GiB, far past any memory this could
    // run in, are left out.
    if (names_.size() + name.size() + 1 > UINT32_MAX) return;
    if (systems_.empty() || systems_.back().second != systemid) {
      systems_.emplace_back(static_cast<std::uint32_t>(starts_.size()), std::string(systemid));
    }
    starts_.push_back(static_cast<std::uint32_t>(names_.size()));
    names_.append(name);
    names_.push_back('\0');
  }
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view Name(std::size_t i) const { return names_.data() + starts_[i]; }
  const std::string& Systemid(std::size_t i) const {
    const auto after = std::upper_bound(
        systems_.begin(), systems_.end(), i,
        [](std::size_t at, const auto& run) { return at < run.first; });
    return std::prev(after)->second;
  }
  /// Each library, in the answer's order, with the index Name() takes.
  template <class F>
  void ForEach(F&& f) const {
    for (std::size_t run = 0; run < systems_.size(); ++run) {
      const std::size_t end = run + 1 < systems_.size() ? systems_[run + 1].first : size();
      for (std::size_t i = systems_[run].first; i < end; ++i) f(i, systems_[run].second);
    }
  }

 private:
  std::string names_;  // each ends in "\0"; a name holds none
  std::vector<std::uint32_t> starts_;
  std::vector<std::pair<std::uint32_t, std::string>> systems_;  // first library, id
};

struct WordCount {
  std::string word;  // UTF-8, as the answer has it
  // Worked out from the word once, when it first appears; it decides the order of the counts and
  // goes along to the printing.
  LendingState state;
  std::size_t count = 0;
};

struct BriefBook {
  std::string isbn;
  std::size_t libraries = 0;
  LendingLibraries lending;  // the answer's order
  // The lending libraries the answer to the point places, nearest first:
  // their distance and index in `lending`.
  std::vector<std::pair<double, std::uint32_t>> placed;
  std::vector<WordCount> others;        // in order of first appearance
  std::vector<std::string> error_systems;
  std::vector<std::string> reserve_urls;
};

std::string OrEmpty(const std::optional<std::string>& text) {
  return text ? *text : std::string();
}

// Words are matched by their exact text, so two spellings with the same state are counted apart.
// The search is linear, over the different words of one book.
void CountWord(BriefBook& book, const std::string& word) {
  for (WordCount& other : book.others) {
    if (other.word == word) {
      ++other.count;
      return;
    }
  }
  book.others.push_back({word, StateOfStatus(word), 1});
}

std::vector<BriefBook> ReadBooks(const std::vector<std::string>& check_files) {
  std::vector<BriefBook> books;
  std::size_t current = 0;
  for (std::size_t f = 0; f < check_files.size(); ++f) {
    const std::string& file = check_files[f];
    // The books of earlier checks, for a book checked in several groups of
    // systems: its block gathers them all.
    const std::size_t earlier = books.size();
    CheckAnswerSteps steps;
    steps.book = [&books, &current, earlier](const std::optional<std::string>& isbn) {
      for (std::size_t b = 0; b < earlier; ++b) {
        if (books[b].isbn == OrEmpty(isbn)) {
          current = b;
          return;
        }
      }
      books.push_back({});
      books.back().isbn = OrEmpty(isbn);
      current = books.size() - 1;
    };
    steps.library = [&books, &current](const CheckedSystem& system,
                                       CheckedLibrary& library) {
      BriefBook& book = books[current];
      ++book.libraries;
      if (StateOfStatus(library.status) == LendingState::kAvailable) {
        book.lending.Add(OrEmpty(system.systemid), OrEmpty(library.name));
      } else {
        CountWord(book, library.status);
      }
    };
    steps.system_end = [&books, &current](const CheckedSystem& system) {
      BriefBook& book = books[current];
      if (system.status == "Error") {
        book.error_systems.push_back(OrEmpty(system.systemid));
      }
      if (system.reserveurl) book.reserve_urls.push_back(*system.reserveurl);
    };
    ScanCheckAnswer(file, steps);
  }
  return books;
}

void PlaceLendingLibraries(std::vector<BriefBook>& books,
                           const BriefSources& sources) {
  if (!sources.geo_file) return;
  LibraryPlaces places;
  for (const BriefBook& book : books) {
    book.lending.ForEach([&](std::size_t i, const std::string& systemid) {
      places.Want(systemid, book.lending.Name(i));
    });
  }
  if (places.empty()) return;
  places.Fill(*sources.geo_file, sources.point, LibraryPlaces::Distances::kMeasured);
  for (BriefBook& book : books) {
    book.lending.ForEach([&](std::size_t i, const std::string& systemid) {
      const LibraryPlace* place = places.Find(systemid, book.lending.Name(i));
      if (place != nullptr && place->distance_km) {
        book.placed.emplace_back(*place->distance_km, static_cast<std::uint32_t>(i));
      }
    });
    std::stable_sort(book.placed.begin(), book.placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

// Words are kept in UTF-8 but handed on in Shift_JIS.
void PrintWord(Console& console, const std::string& word, LendingState state) {
  PrintStatusWord(console, Utf8ToShiftJis(word), state);
}

// The middle dot between counts: U+00B7 where the console is UTF-8;
// code page 932 has none, so its katakana middle dot there.
std::string_view CountSeparator(const Console& console) {
  return console.encoding() == ConsoleEncoding::kUtf8 ? " \xC2\xB7 "
                                                      : " \x81\x45 ";
}

std::string_view TitleOf(const BriefSources& sources, const std::string& isbn) {
  return sources.titles ? sources.titles->TitleOf(isbn) : std::string_view();
}

// "鶴見 (Kanagawa_Yokohama, 4.4 km)", as the block names a library.
std::string LibraryText(std::string_view name, const std::string& systemid,
                        std::optional<double> distance_km) {
  std::string text = std::string(name) + " (" + systemid;
  if (distance_km) text += ", " + OneDecimal(*distance_km) + " km";
  return text + ")";
}

// The library a book's block names first: the nearest where the answer to
// the point places one, else the first in the answer's order.
std::string FirstLibraryText(const BriefBook& book) {
  if (!book.placed.empty()) {
    const auto& [distance_km, i] = book.placed.front();
    return LibraryText(book.lending.Name(i), book.lending.Systemid(i), distance_km);
  }
  return LibraryText(book.lending.Name(0), book.lending.Systemid(0), std::nullopt);
}

void PrintBook(BriefBook& book, const BriefSources& sources, Console& console) {
  std::stable_sort(book.others.begin(), book.others.end(),
                   [](const WordCount& a, const WordCount& b) {
                     return a.state < b.state;
                   });
  PrintUtf8Text(console, book.isbn);
  const std::string_view title = TitleOf(sources, book.isbn);
  if (!title.empty()) {
    console.Print("  ");
    PrintUtf8Text(console, CutToWidth(title, kBriefTitleColumns));
  }
  if (book.lending.empty()) {
    console.Print("  not available now: ");
    if (book.others.empty()) {
      console.Print("held by none of the libraries checked");
    }
    for (std::size_t i = 0; i < book.others.size(); ++i) {
      if (i > 0) console.Print(", ");
      PrintWord(console, book.others[i].word, book.others[i].state);
      console.Print(" at " + std::to_string(book.others[i].count));
    }
    console.Print("\n");
  } else {
    console.Print("  available at " + std::to_string(book.lending.size()) +
                  " of " + LibraryCount(book.libraries) + "\n  ");
    PrintWord(console, "貸出可", LendingState::kAvailable);
    console.Print("  ");
    // Nearest first where the answer to the point places them, then the
    // rest in the answer's order.
    bool first = true;
    const auto print = [&](std::size_t i, const std::string& systemid,
                           std::optional<double> distance_km) {
      if (!first) console.Print(", ");
      first = false;
      PrintUtf8Text(console, LibraryText(book.lending.Name(i), systemid, distance_km));
    };
    std::vector<bool> placed(book.lending.size(), false);
    for (const auto& [distance_km, i] : book.placed) {
      placed[i] = true;
      print(i, book.lending.Systemid(i), distance_km);
    }
    book.lending.ForEach([&](std::size_t i, const std::string& systemid) {
      if (!placed[i]) print(i, systemid, std::nullopt);
    });
    console.Print("\n");
    for (std::size_t i = 0; i < book.others.size(); ++i) {
      const WordCount& other = book.others[i];
      console.Print(i == 0 ? "  " : CountSeparator(console));
      PrintWord(console, other.word, other.state);
      console.Print(i == 0 ? "  " : " ");
      console.Print(i == 0 ? LibraryCount(other.count)
                           : std::to_string(other.count));
    }
    if (!book.others.empty()) console.Print("\n");
  }
  if (!book.error_systems.empty()) {
    console.Print("  ");
    PrintWord(console, "Error", LendingState::kError);
    console.Print("  ");
    for (std::size_t i = 0; i < book.error_systems.size(); ++i) {
      if (i > 0) console.Print(", ");
      PrintUtf8Text(console, book.error_systems[i]);
    }
    console.Print("\n");
  }
  for (const std::string& url : book.reserve_urls) {
    console.Print("  reserve: ");
    PrintUtf8Text(console, url);
    console.Print("\n");
  }
}

// The screen at the end: how many of the books can be borrowed now, and
// for each the nearest library that lends it.
void PrintLendableBooks(const std::vector<BriefBook>& books,
                        const BriefSources& sources, Console& console) {
  const bool terminal = console.terminal();
  std::vector<TextRow> rows;
  for (const BriefBook& book : books) {
    if (book.lending.empty()) continue;
    const std::string_view title = TitleOf(sources, book.isbn);
    TextRow row{book.isbn,
                terminal ? CutToWidth(title, kBriefTitleColumns) : std::string(title),
                FirstLibraryText(book)};
    if (book.lending.size() > 1) {
      const std::size_t others = book.lending.size() - 1;
      // TRANSLATORS: the other libraries that lend the book now.
      row.push_back(Format(P_("and %s more", "and %s more", others),
                           {std::to_string(others)}));
    }
    rows.push_back(std::move(row));
  }
  console.Print("\n");
  const std::string lendable = std::to_string(rows.size());
  const std::string all = std::to_string(books.size());
  // TRANSLATORS: %1$s of the %2$s books of the run; a list of them follows
  // the one with the colon.
  PrintUtf8Text(console,
                Format(rows.empty() ? _("%1$s of %2$s books can be borrowed now")
                                    : _("%1$s of %2$s books can be borrowed now:"),
                       {lendable, all}));
  console.Print("\n");
  for (const std::string& line : LayOutRows(rows, terminal, 0)) {
    const std::string indented = "  " + line;
    PrintUtf8Text(console, terminal && sources.columns > 0
                               ? CutToWidth(indented, sources.columns)
                               : indented);
    console.Print("\n");
  }
}

}  // namespace

void PrintBriefReport(const BriefSources& sources, Console& console) {
  std::vector<BriefBook> books = ReadBooks(sources.check_files);
  PlaceLendingLibraries(books, sources);
  for (BriefBook& book : books) PrintBook(book, sources, console);
  if (books.size() > 1) PrintLendableBooks(books, sources, console);
}

}  // namespace toshokan

#include "report/brief_report.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/messages.h"
#include "report/display_width.h"
#include "report/report_text.h"
#include "report/status_words.h"
#include "retrieval/answers/library_answers.h"

namespace toshokan {
namespace {

struct LendingLibrary {
  std::string name;
  std::string systemid;
  std::optional<double> distance_km;
};

struct WordCount {
  std::string word;  // UTF-8, as the answer has it
  LendingState state;
  std::size_t count = 0;
};

struct BriefBook {
  std::string isbn;
  std::size_t libraries = 0;
  std::vector<LendingLibrary> lending;  // the answer's order
  std::vector<WordCount> others;        // in order of first appearance
  std::vector<std::string> error_systems;
  std::vector<std::string> reserve_urls;
};

std::string OrEmpty(const std::optional<std::string>& text) {
  return text ? *text : std::string();
}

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
        book.lending.push_back(
            {OrEmpty(library.name), OrEmpty(system.systemid), std::nullopt});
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
    for (const LendingLibrary& library : book.lending) {
      places.Want(library.systemid, library.name);
    }
  }
  if (places.empty()) return;
  places.Fill(*sources.geo_file, sources.point, LibraryPlaces::Distances::kMeasured);
  for (BriefBook& book : books) {
    for (LendingLibrary& library : book.lending) {
      if (const LibraryPlace* place = places.Find(library.systemid, library.name)) {
        library.distance_km = place->distance_km;
      }
    }
    std::stable_sort(book.lending.begin(), book.lending.end(),
                     [](const LendingLibrary& a, const LendingLibrary& b) {
                       if (!b.distance_km) return a.distance_km.has_value();
                       if (!a.distance_km) return false;
                       return *a.distance_km < *b.distance_km;
                     });
  }
}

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
std::string LibraryText(const LendingLibrary& library) {
  std::string text = library.name + " (" + library.systemid;
  if (library.distance_km) text += ", " + OneDecimal(*library.distance_km) + " km";
  return text + ")";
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
    for (std::size_t i = 0; i < book.lending.size(); ++i) {
      const LendingLibrary& library = book.lending[i];
      if (i > 0) console.Print(", ");
      PrintUtf8Text(console, LibraryText(library));
    }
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
                LibraryText(book.lending.front())};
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

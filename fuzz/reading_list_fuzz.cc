// ParseReadingList and CollectBooks on any file contents.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "fuzz_check.h"
#include "cli/reading_list.h"

// Parses arbitrary bytes as a reading list, then hands the ISBNs found to CollectBooks, and aborts
// if either step breaks its rules. Warnings arrive through a callback and are checked, like the
// ISBNs, before the second step. A RunError from the parser ends the input early, while one from
// CollectBooks is accepted in place of a book list if it is a usage error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace toshokan;
  const std::string_view bytes = fuzz::AsText(data, size);
  std::vector<std::string> warnings;
  std::vector<std::string> isbns;
  try {
    isbns = ParseReadingList(
        bytes, "books.csv", [&](std::string_view line) { warnings.emplace_back(line); });
  } catch (const RunError& error) {
    // A CSV that names a title column but no ISBN column is refused whole.
    fuzz::Check(error.status() == kExitUsage, "a list refused whole is a usage error");
    return 0;
  }
  for (const std::string& line : warnings) {
    // The prefix test runs first, so back() is not reached on an empty line.
    fuzz::Check(line.rfind("toshokan: ", 0) == 0 && line.back() == '\n' &&
                    line.find('\n') == line.size() - 1,
                "a warning is one stderr line");
  }
  for (const std::string& isbn : isbns) {
    fuzz::Check(isbn.size() == 10 || isbn.size() == 13, "an ISBN has 10 or 13 characters");
    for (std::size_t i = 0; i < isbn.size(); ++i) {
      // X passes only at index 9 of ten characters; a 13-character ISBN must be digits throughout.
      const bool x_at_end = isbn.size() == 10 && i == 9 && isbn[i] == 'X';
      fuzz::Check((isbn[i] >= '0' && isbn[i] <= '9') || x_at_end,
                  "an ISBN is digits, X only ending an ISBN-10");
    }
  }
  try {
    const std::vector<std::string> books =
        CollectBooks("", isbns, "the reading list books.csv", [](std::string_view) {});
    fuzz::Check(books.size() <= kReadingListMaxBooks, "at most 1000 books");
    std::set<std::string> keys;
    for (const std::string& book : books) {
      fuzz::Check(keys.insert(BookKey(book)).second, "each book once");
    }
    // Entries with equal BookKey values may leave a single book, so each key is looked up instead
    // of comparing the two sizes.
    for (const std::string& isbn : isbns) {
      fuzz::Check(keys.count(BookKey(isbn)) == 1, "no book is lost");
    }
  } catch (const RunError& error) {
    fuzz::Check(error.status() == kExitUsage, "a list that cannot be checked is a usage error");
  }
  return 0;
}

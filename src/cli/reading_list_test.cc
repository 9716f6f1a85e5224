/*
 * Runs the reading list functions on short literal lists and on files in a temporary folder,
 * comparing ISBNs, titles and warnings with exact expected text. Parse and ParseNamed gather the
 * warnings into one string, so a test checks their wording and their order together. Most cases
 * sit in local tables whose loop goes on after a mismatch, and a refused input is expected as a
 * RunError with a given status. The ISBNs matter for their check digits: changing one digit can
 * add a warning, or make two forms of one book count as two books.
 */
#include "cli/reading_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/run_error.h"

namespace toshokan {
namespace {

using Isbns = std::vector<std::string>;

struct Parsed {
  Isbns isbns;
  std::string warnings;
};

Parsed Parse(std::string_view bytes) {
  Parsed parsed;
  // Every warning ends in its own newline, so plain appending keeps the lines apart.
  parsed.isbns = ParseReadingList(bytes, "list.csv", [&](std::string_view line) {
    parsed.warnings += line;
  });
  return parsed;
}

// In the second case the Kokoro row fills both columns and the leftmost, ISBN, wins. The Sanshiro
// row has ="" there, which counts as empty, so its ISBN13 is taken. The last row holds an ISBN in
// its title column alone, and nothing comes out of it.
TEST(ReadingListTest, FormsAreToldByTheContent) {
  const struct {
    const char* name;
    std::string bytes;
    Isbns isbns;
  } cases[] = {
      {"lines with hyphens, spaces, comments, CR LF and a BOM",
       "\xEF\xBB\xBF# to read\r\n978-4-334-92694-6\r\n\r\n  4 88086 156 1 \r\n"
       "  # later\n488086284x\n",
       {"9784334926946", "4880861561", "488086284X"}},
      {"CSV: the first ISBN column with a value wins",
       "Title,Author,ISBN,ISBN13\n"
       "\"Kokoro, a novel\",Soseki,=\"4334926940\",=\"9784334926946\"\n"
       "Sanshiro,Soseki,=\"\",=\"9784101010045\"\n"
       "\"=\"\"4880861561\"\"\",x,\"\",\n",
       {"4334926940", "9784101010045"}},
      {"CSV: a quoted field holding a line end; tab separated; lower case",
       "id\ttitle\tisbn-13\r\n1\t\"two\r\nlines\"\t9784334926946\r\n"
       "2\tx\t\" 978-4-10-101004-5 \"\r\n",
       {"9784334926946", "9784101010045"}},
      {"CSV with only an ISBN column, after a comment",
       "# exported\nISBN\n4334926940\n", {"4334926940"}},
      {"Shift_JIS titles",
       std::string("ISBN13,\x83\x5e\x83\x43\x83\x67\x83\x8b\r\n") +
           "9784334926946,\x82\xb1\x82\xb1\x82\xeb\r\n",
       {"9784334926946"}},
      {"a header after a book is a bad line, not a header",
       "9784334926946\nISBN\n", {"9784334926946"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the ISBNs are compared here, so a case may warn without failing: 488086284x, for one,
    // has a wrong check digit (3 would be right) and is still kept.
    EXPECT_EQ(Parse(c.bytes).isbns, c.isbns);
  }
}

TEST(ReadingListTest, BadValuesAreNamedByLineAndSkipped) {
  Parsed parsed = Parse(
      "9784334926946\n"
      "97843349269\n"       // 11 digits
      "97843349X6946\n"     // X inside
      "978433492694X\n"     // X ending an ISBN-13
      "ISBN 9784334926946\n"
      "9784334926947\n"     // a wrong check digit: kept, warned
      "4880861561\n");
  // With weights 1 and 3 in turn, 978433492694 sums to 134, so 6 is the right last digit (140 is
  // the next multiple of ten). The 7 is wrong, but the value has the form of an ISBN-13 and stays
  // in the list.
  EXPECT_EQ(parsed.isbns, (Isbns{"9784334926946", "9784334926947", "4880861561"}));
  EXPECT_EQ(parsed.warnings,
            "toshokan: list.csv line 2: not a 10- or 13-digit ISBN; skipped\n"
            "toshokan: list.csv line 3: not a 10- or 13-digit ISBN; skipped\n"
            "toshokan: list.csv line 4: not a 10- or 13-digit ISBN; skipped\n"
            "toshokan: list.csv line 5: not a 10- or 13-digit ISBN; skipped\n"
            "toshokan: ISBN 9784334926947 has a wrong check digit: it should "
            "end in 6 (sent as typed)\n");

  // A CSV line counts from the header's line; a record that spans two lines
  // is named by its first, and by its title.
  parsed = Parse("\n\nTitle,ISBN\n\"a\nb\",x\nc,\n,9784334926946\n");
  EXPECT_EQ(parsed.isbns, (Isbns{"9784334926946"}));
  EXPECT_EQ(parsed.warnings,
            "toshokan: list.csv line 4 (a?b): not a 10- or 13-digit ISBN; skipped\n"
            "toshokan: list.csv line 6 (c): no ISBN; skipped\n");
}

TEST(ReadingListTest, EachBookOnceInTheOrderItFirstAppears) {
  std::string warnings;
  const WarningLine warn = [&](std::string_view line) { warnings += line; };
  // 4334926940 is 9784334926946; 4880861561 and 9784880861562 likewise.
  Isbns books = CollectBooks(
      "4880861561,978-4-334-92694-6,,abc",
      {"9784880861562", "4334926940", "9784101010045", "9784101010045",
       "9784334926947"},
      "the reading list x", warn);
  // The first spelling met is the one kept: 4880861561 stays an ISBN-10 although the list repeats
  // it as 9784880861562. 9784334926947 is a book of its own, because a wrong check digit keeps it
  // from matching 9784334926946.
  EXPECT_EQ(books, (Isbns{"4880861561", "9784334926946", "9784101010045",
                          "9784334926947"}));
  // The empty item between the two commas is passed over silently. The wrong check digit of the
  // listed 9784334926947 brings no warning either; that one belongs to parsing the list.
  EXPECT_EQ(warnings,
            "toshokan: isbn argument: \"abc\" is not a 10- or 13-digit ISBN; "
            "skipped\n");
  EXPECT_EQ(BookKey("488086284X"), BookKey("488086284X"));
  // Weights 10 down to 2 over 488086284 sum to 294, and 3 more makes 297, or 27 times 11, so this
  // check digit is right. The ISBN-13 needs a new one: 978488086284 sums to 138, which gives 2.
  EXPECT_EQ(BookKey("4880862843"), "9784880862842");
  EXPECT_EQ(BookKey("4880862844"), "4880862844");  // wrong check digit: itself
}

TEST(ReadingListTest, ListsThatCannotBeCheckedAreUsageErrors) {
  const WarningLine quiet = [](std::string_view) {};
  Isbns many;
  // Consecutive numbers mostly have wrong check digits, but a 13-digit value is its own key, so
  // these are 1000 different books. The 4880861561 used below becomes 9784880861562, outside this
  // range, and so makes the 1001st.
  for (int i = 0; i < 1000; ++i) many.push_back(std::to_string(9784000000000 + i));
  EXPECT_EQ(CollectBooks("", many, "the reading list x", quiet).size(), 1000u);
  // The second case shows that a usable isbn argument does not make up for an empty list.
  const struct {
    const char* argument;
    Isbns listed;
    std::string message;
  } cases[] = {
      {"", {}, "the reading list x holds no usable ISBN"},
      {"4880861561", {}, "the reading list x holds no usable ISBN"},
      {"4880861561", many,
       "the reading list x and the isbn argument give 1001 books; at most "
       "1000 are checked in one run"},
  };
  for (const auto& c : cases) {
    try {
      CollectBooks(c.argument, c.listed, "the reading list x", quiet);
      ADD_FAILURE() << c.message;
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), kExitUsage);
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(ReadingListTest, FilesAreReadUpToTheirLimit) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "toshokan-reading-list-test";
  // The folder's name is fixed, so files left by a run that stopped early are cleared first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string exact = (dir / "exact").string();
  const std::string over = (dir / "over").string();
  {
    // Binary mode keeps '\n' one byte on Windows too; text mode would double the size and break
    // the exact limit. Each stream is a temporary, closed at the end of its statement, so the
    // bytes are on file before they are read back.
    std::ofstream(exact, std::ios::binary) << std::string(kReadingListMaxBytes, '\n');
    std::ofstream(over, std::ios::binary) << std::string(kReadingListMaxBytes + 1, '\n');
  }
  EXPECT_EQ(ReadReadingListBytes(exact, "x").size(), kReadingListMaxBytes);
  const struct {
    std::string path;
    int status;
    std::string message_start;
  } cases[] = {
      {over, kExitUsage, "the reading list is larger than 4 MiB"},
      {(dir / "missing").string(), kExitLocalFile, "cannot read the reading list: "},
      {dir.string(), kExitLocalFile, "cannot read the reading list: it is a folder"},
  };
  for (const auto& c : cases) {
    try {
      ReadReadingListBytes(c.path, "the reading list");
      ADD_FAILURE() << c.path;
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), c.status);
      // rfind with position 0 matches only at the start. The end of the message for a missing file
      // is the system's own text, which differs between platforms.
      EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << error.what();
    }
  }
  std::filesystem::remove_all(dir);
}

// Has the fields of ListedBook plus the equality that ListedBook lacks, so whole vectors can be
// compared at once.
struct Named {
  std::string isbn;
  std::string title;
  std::string author;
  bool operator==(const Named&) const = default;
};

// Warnings go out through a pointer rather than in the result, so those given before a throw can
// still be checked.
std::vector<Named> ParseNamed(std::string_view bytes, std::string* warnings) {
  std::vector<Named> named;
  for (ListedBook& book : ParseReadingListBooks(
           bytes, "books.csv",
           [&](std::string_view line) { *warnings += line; })) {
    named.push_back({book.isbn, book.title, book.author});
  }
  return named;
}

// In "978 4 10 101004 5 三四郎" the spaces belong to the ISBN until a part follows that cannot
// continue it, and the title starts there. The literal "a\x01" "b\tc" is split because b is a hex
// digit and would otherwise join the escape.
TEST(ReadingListTest, ListsNameTheirBooks) {
  const std::string long_title(250, 'a');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Named> books;
    std::string warnings;
  } cases[] = {
      {"lines: a title after a tab, a comma, or a space no spaced ISBN goes on with",
       "9784334926946\tやさしい夜の本\n4880861561,  Kokoro \n"
       "978 4 10 101004 5 三四郎\n400000008X 門\n4334926940\n",
       {{"9784334926946", "やさしい夜の本", ""},
        {"4880861561", "Kokoro", ""},
        {"9784101010045", "三四郎", ""},
        {"400000008X", "門", ""},
        {"4334926940", "", ""}},
       ""},
      {"lines: a bad ISBN before a title is still refused",
       "97843349 本\n", {}, "toshokan: books.csv line 1: not a 10- or 13-digit ISBN; skipped\n"},
      {"CSV: the title and author columns, any case, spaces dropped",
       " TITLE ,authors,ISBN\nこころ,夏目漱石,4334926940\n,,4880861561\n",
       {{"4334926940", "こころ", "夏目漱石"}, {"4880861561", "", ""}},
       ""},
      {"CSV: Japanese column names; a refused line names its title",
       "書名\t著者名\tISBN13\n羅生門\t芥川龍之介\t\n",
       {}, "toshokan: books.csv line 2 (羅生門): no ISBN; skipped\n"},
      {"a title is text: controls become ?, and it ends after 200 characters",
       "タイトル,著者,isbn\n\"a\x01" "b\tc\",x,4334926940\n" + long_title +
           ",,4880861561\n",
       {{"4334926940", "a?b?c", "x"}, {"4880861561", std::string(200, 'a'), ""}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string warnings;
    EXPECT_EQ(ParseNamed(c.bytes, &warnings), c.books);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(ReadingListTest, AHeaderWithATitleButNoIsbnColumnIsRefusedOnce) {
  std::string warnings;
  try {
    ParseNamed("Title,Author\nこころ,夏目漱石\n", &warnings);
    FAIL() << "accepted";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitUsage);
    EXPECT_STREQ(error.what(), "books.csv has no ISBN, ISBN13 or ISBN-13 column");
  }
  // The throw replaces the line warnings: the row below the header is not also reported as having
  // no ISBN.
  EXPECT_EQ(warnings, "");
}

TEST(ReadingListTest, ABookGivenTwiceKeepsItsPlaceAndTheFirstTitle) {
  const std::vector<ListedBook> books = CollectListedBooks(
      "4334926940", {{"9784334926946", "こころ", ""}, {"4880861561", "", ""},
                     {"4880861561", "三四郎", "x"}},
      "the list", [](std::string_view) {});
  // An assertion that stops the test, since the lines below index both elements.
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].isbn, "4334926940");
  // The argument gives an ISBN without a title, so the title comes from the list's 9784334926946,
  // the same book. Likewise the second book's empty title is filled by its later line.
  EXPECT_EQ(books[0].title, "こころ");
  EXPECT_EQ(books[1].isbn, "4880861561");
  EXPECT_EQ(books[1].title, "三四郎");
}

}  // namespace
}  // namespace toshokan

/*
 * Checks ExamineIsbn against a table of typed forms, both accepted and refused, and then
 * CheckDigitWarnings on whole lists, where the exact wording and the order of the messages count.
 */
#include "cli/isbn_check.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

TEST(ExamineIsbnTest, Cases) {
  struct Case {
    const char* typed;
    bool isbn;  // a 10- or 13-digit form
    char given;
    // For 080442957X the nine weighted digits sum to 199; 199 % 11 is 1, and 11 - 1 = 10 is
    // written X. A typed x is reported as X too.
    char expected;
  } cases[] = {
      {"4334926940", true, '0', '0'},
      {"4334926941", true, '1', '0'},
      {"080442957X", true, 'X', 'X'},
      {"080442957x", true, 'X', 'X'},
      {"4334926948", true, '8', '0'},
      {"433492694X", true, 'X', '0'},
      {"4880861560", true, '0', '1'},
      {"9784334926946", true, '6', '6'},
      {"9784334926940", true, '0', '6'},
      {"4-334-92694-0", true, '0', '0'},
      {"978-4-334-92694-1", true, '1', '6'},
      {"4 334 92694 1", true, '1', '0'},
      {"0-8044-2957-X", true, 'X', 'X'},
      // Not an ISBN as a person types one: no verdict.
      {"433492694", false, 0, 0},       // 9 digits
      {"978433492694", false, 0, 0},    // 12 digits
      {"97843349269460", false, 0, 0},  // 14 digits
      {"978433492694X", false, 0, 0},   // X ends no ISBN-13
      {"43349X6940", false, 0, 0},      // X only as the last digit
      {"-4334926940", false, 0, 0},     // separators only between digits
      {"4334926940-", false, 0, 0},
      {"4--334926940", false, 0, 0},
      {"4334926940 ", false, 0, 0},
      {"=4334926940", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<CheckDigit> check = ExamineIsbn(c.typed);
    ASSERT_EQ(check.has_value(), c.isbn) << c.typed;
    // Rows without a verdict end here; their zeros for given and expected are fillers that are not
    // compared.
    if (!check) continue;
    EXPECT_EQ(check->given, c.given) << c.typed;
    EXPECT_EQ(check->expected, c.expected) << c.typed;
  }
}

TEST(CheckDigitWarningsTest, OneLinePerWrongCheckDigitNamingTheIsbnAsTyped) {
  using List = std::vector<std::string>;
  EXPECT_EQ(CheckDigitWarnings("4334926940,080442957X"), List{});
  EXPECT_EQ(CheckDigitWarnings(""), List{});
  // The nine-digit number and the empty piece between two commas are passed over. The two warnings
  // follow the list's order, and the second keeps the hyphens that were typed.
  EXPECT_EQ(
      CheckDigitWarnings("4334926941,433492694,,978-4-334-92694-0,4334926940"),
      (List{"ISBN 4334926941 has a wrong check digit: it should end in 0 "
            "(sent as typed)",
            "ISBN 978-4-334-92694-0 has a wrong check digit: it should end in "
            "6 (sent as typed)"}));
  EXPECT_EQ(CheckDigitWarnings("4334926948"),
            List{"ISBN 4334926948 has a wrong check digit: it should end in 0 "
                 "(sent as typed)"});
}

}  // namespace
}  // namespace toshokan

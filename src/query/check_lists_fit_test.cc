/*
 * Pins the arithmetic that decides how many ISBNs fit beside a system list, and the error text
 * built from it.
 */
#include "query/check_lists_fit.h"

#include <gtest/gtest.h>

#include <string>

namespace toshokan {
namespace {

std::string Isbns(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + "4334926940";
  return list;
}

TEST(CheckListsFitTest, CountsTheIsbnsThatFitWithTheseSystems) {
  // 255 = ISBNs + "&systemid=" (10) + systems.
  const std::string systems(134, 'S');  // leaves 111: ten ISBNs and their commas take 109
  EXPECT_EQ(IsbnsThatFit(Isbns(10), systems), 10u);
  EXPECT_EQ(IsbnsThatFit(Isbns(11), systems), 10u);
  // Three more characters of systems leave 108, one short of ten ISBNs, so nine (98) fit.
  EXPECT_EQ(IsbnsThatFit(Isbns(20), systems + "SSS"), 9u);
  // The systems and the 10 characters of the key use up all 255, which leaves no room at all.
  EXPECT_EQ(IsbnsThatFit(Isbns(3), std::string(245, 'S')), 0u);
  EXPECT_EQ(IsbnsThatFit(std::string(120, '1'), systems), 0u);
}

TEST(CheckListsFitTest, TheMessageSaysHowManyFitAndWhatToDo) {
  // 363 = 219 (20 ISBNs and 19 commas) + 10 + 134.
  EXPECT_EQ(ListsDoNotFitMessage(Isbns(20), std::string(134, 'S')),
            "the ISBN list and the system list come to 363 characters in the check "
            "request, where 255 fit: with these systems 10 of the 20 ISBNs fit; give "
            "the others in a reading list with --isbn-file=FILE");
  // 271 = 21 + 10 + 240; the 5 characters left hold no ISBN, which selects the other wording.
  EXPECT_EQ(ListsDoNotFitMessage(Isbns(2), std::string(240, 'S')),
            "the ISBN list and the system list come to 271 characters in the check "
            "request, where 255 fit: with these systems not one of the ISBNs fits; "
            "give fewer systems");
}

}  // namespace
}  // namespace toshokan

#include "query/check_split.h"

#include <gtest/gtest.h>

#include <map>

#include "base/run_error.h"

namespace toshokan {
namespace {

const char kBase[] = "http://127.0.0.1:9";
const char kKey[] = "0123456789abcdef0123456789abcdef";

std::string Isbn13(int n) {
  std::string digits = std::to_string(978400000000LL + n);
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::vector<std::string> Books(int count) {
  std::vector<std::string> books;
  for (int i = 0; i < count; ++i) books.push_back(Isbn13(i));
  return books;
}

TEST(SplitIntoChecksTest, AsFewChecksAsFitInOrder) {
  const ServiceAddress service{kBase, kKey};
  QuerySettings query;  // the default systems: ten ISBN-13s fit with them
  const struct {
    int books;
    std::string systemid;
    std::vector<std::size_t> per_check;
  } cases[] = {
      {10, "", {10}},
      {11, "", {10, 1}},
      {25, "", {10, 10, 5}},
      // 255 - 10 ("&systemid=") - 35 leaves 210: fifteen ISBN-13s, 209.
      {31, std::string(35, 'S'), {15, 15, 1}},
      {15, std::string(36, 'S'), {15}},
      // One more character and only fourteen fit.
      {15, std::string(37, 'S'), {14, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.books);
    query.systemid = c.systemid;
    const std::vector<std::string> books = Books(c.books);
    const CheckPlan plan = SplitIntoChecks(books, query, service);
    EXPECT_TRUE(plan.reading_list);
    std::vector<std::size_t> per_check;
    std::string joined;
    for (const PlannedCheck& check : plan.checks) {
      per_check.push_back(check.books);
      joined += (joined.empty() ? "" : ",") + check.isbns;
    }
    EXPECT_EQ(per_check, c.per_check);
    std::string all;
    for (const std::string& book : books) all += (all.empty() ? "" : ",") + book;
    EXPECT_EQ(joined, all);
  }

  // A book that fits no check alone is refused before anything is sent.
  query.systemid = std::string(240, 'S');
  try {
    SplitIntoChecks(Books(1), query, service);
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitUsage);
  }
}

TEST(CheckFileNameTest, CountsOnFromTheCheckRowsFiles) {
  EXPECT_EQ(CheckFileName("isbn0.xml", 0), "isbn0.xml");
  EXPECT_EQ(CheckFileName("isbn0.txt", 1), "isbn1.txt");
  EXPECT_EQ(CheckFileName("isbn0.xml", 99), "isbn99.xml");
}

}  // namespace
}  // namespace toshokan

namespace toshokan {
namespace {

std::vector<std::string> Systems(int count) {
  std::vector<std::string> systems;
  for (int i = 0; i < count; ++i) {
    systems.push_back("Tokyo_Ward" + std::to_string(10 + i));  // 12 characters
  }
  return systems;
}

// Every system meets every book; the systems go in groups in their order,
// and a group's books in as few checks as fit beside it.
TEST(SplitSystemsIntoChecksTest, GroupsOfSystemsThenTheirBooks) {
  const ServiceAddress service{"http://127.0.0.1:9",
                               "0123456789abcdef0123456789abcdef"};
  QuerySettings query;
  // Two ISBN-10s (21 characters) leave 224 for systems: 17 of 12 and a comma.
  CheckPlan few = SplitSystemsIntoChecks({"4334926940", "4880861561"},
                                         Systems(60), query, service);
  ASSERT_EQ(few.checks.size(), 4u);
  std::size_t systems = 0;
  for (const PlannedCheck& check : few.checks) {
    EXPECT_EQ(check.isbns, "4334926940,4880861561");
    EXPECT_LE(check.isbns.size() + 10 + check.systemid.size(), 255u);
    systems += (check.systemid.size() + 1) / 13;
  }
  EXPECT_EQ(systems, 60u);
  EXPECT_EQ(few.checks[0].systemid.substr(0, 25), "Tokyo_Ward10,Tokyo_Ward11");
  EXPECT_EQ(few.checks[3].systemid.substr(few.checks[3].systemid.size() - 12),
            "Tokyo_Ward69");

  // Forty ISBN-13s: half the field each for the books and the systems.
  std::vector<std::string> books;
  for (int i = 0; i < 40; ++i) books.push_back(std::to_string(9784000000000LL + i));
  CheckPlan many = SplitSystemsIntoChecks(books, Systems(60), query, service);
  std::size_t per_group = 0;
  while (many.checks[per_group].systemid == many.checks[0].systemid) ++per_group;
  EXPECT_EQ(many.checks[0].isbns.substr(0, 13), books[0]);
  EXPECT_EQ(many.checks[per_group - 1].isbns.substr(
                many.checks[per_group - 1].isbns.size() - 13),
            books[39]);
  std::map<std::string, std::size_t> books_of_group;
  for (const PlannedCheck& check : many.checks) {
    EXPECT_LE(check.isbns.size() + 10 + check.systemid.size(), 255u);
    books_of_group[check.systemid] += check.books;
  }
  EXPECT_GT(books_of_group.size(), 1u);
  for (const auto& [group, count] : books_of_group) EXPECT_EQ(count, 40u) << group;
}

}  // namespace
}  // namespace toshokan

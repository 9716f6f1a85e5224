/*
 * Checks that continue values come back whether held in memory, in the temporary file or in both,
 * and that a file that cannot be made is reported. Each test has a folder of its own, emptied
 * before and removed after, so counting its entries shows whether a temporary file exists.
 */
#include "retrieval/scan/continue_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/run_error.h"

namespace toshokan {
namespace {

class ContinueValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("toshokan-continue-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of a run that broke off would spoil FileCount.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::size_t FileCount() const {
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()));
  }
  std::string Beside() const { return (dir_ / "isbn0.xml").string(); }

  std::filesystem::path dir_;
};

std::vector<int> Values(const ContinueValues& values) {
  std::vector<int> out;
  values.ForEach([&](int value) { out.push_back(value); });
  return out;
}

TEST_F(ContinueValuesTest, EveryValueComesBackInOrderWhereverItWasHeld) {
  // Holds both ends of the int range; the lowest is written as a difference because 2147483648
  // does not fit an int.
  const std::vector<int> added = {5, 5, 5, -1, 0,  0, 7, 7, 2147483647,
                                  -2147483647 - 1, 3, 3, 3, 3, 1};
  // Limits 1, 2 and 3 put 7, 6 and 6 runs in the file and leave the rest in memory.
  for (std::size_t held : {1, 2, 3, 100}) {
    SCOPED_TRACE(held);
    {
      ContinueValues values(Beside(), held);
      EXPECT_TRUE(values.empty());
      for (int value : added) values.Add(value);
      EXPECT_FALSE(values.empty());
      EXPECT_EQ(values.last(), 1);
      EXPECT_EQ(Values(values), added);
      // Read back a second time, as nothing was used up.
      EXPECT_EQ(Values(values), added);
      // Eight runs: fewer places than that need a file.
      EXPECT_EQ(FileCount(), held < 8 ? 1u : 0u);
      // The move must hand over the file as well, or the spilled runs would be missing here.
      ContinueValues moved = std::move(values);
      EXPECT_EQ(Values(moved), added);
    }
    EXPECT_EQ(FileCount(), 0u) << "the temporary file is removed";
  }
}

TEST_F(ContinueValuesTest, AFolderThatTakesNoFileIsALocalError) {
  ContinueValues values((dir_ / "no-such-folder" / "isbn0.xml").string(), 1);
  // Fits the single place, so no file is tried until the second, different value forces a spill.
  values.Add(1);
  try {
    values.Add(2);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
    EXPECT_NE(std::string(error.what()).find("isbn0.xml.continue"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace toshokan

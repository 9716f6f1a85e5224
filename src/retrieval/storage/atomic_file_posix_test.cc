/*
 * Checks, on a POSIX system, what creating a temporary file does with symbolic links already at
 * the names it tries, and which permission bits the committed file ends up with. The fixture
 * builds a work folder and, beside it, a file whose bytes must survive. TearDown drops the number
 * source a test may have installed before it removes the folders.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "retrieval/storage/atomic_file.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t g_fixed_random = 0;
std::uint64_t FixedThenNext() { return g_fixed_random++; }

class AtomicFilePosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("toshokan-atomic-posix-" + std::to_string(std::random_device()()));
    folder_ = base_ / "work";
    fs::create_directories(folder_);
    outside_ = base_ / "outside.txt";
    std::ofstream(outside_, std::ios::binary) << "precious";
  }
  void TearDown() override {
    SetTemporaryNameRandomForTesting(nullptr);
    fs::remove_all(base_);
  }

  fs::path base_;
  fs::path folder_;
  fs::path outside_;
};

TEST_F(AtomicFilePosixTest, ALinkPlantedAtAWouldBeNameIsNeverFollowed) {
  // A live link to a file outside the folder and a dangling one, where the
  // first two names would be.
  const fs::path missing = base_ / "would-be-created.txt";
  fs::create_symlink(outside_, folder_ / ".pref0.xml.0000000000000007.tmp");
  fs::create_symlink(missing, folder_ / ".pref0.xml.0000000000000008.tmp");
  // The hook hands out 7, then 8, then 9: two names hit links and the third is free, hence the 9
  // in the name expected below.
  g_fixed_random = 7;
  SetTemporaryNameRandomForTesting(FixedThenNext);
  const std::string final_name = (folder_ / "pref0.xml").string();
  {
    AtomicFile file(final_name, AtomicFile::Mode::kBinary);
    EXPECT_EQ(fs::path(file.temporary_name()).filename(),
              ".pref0.xml.0000000000000009.tmp");
    file.Write("answer");
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(outside_), "precious");
  // fs::exists follows links, so this looks for a target created through the dangling one.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_symlink(folder_ / ".pref0.xml.0000000000000007.tmp"));
  EXPECT_TRUE(fs::is_symlink(folder_ / ".pref0.xml.0000000000000008.tmp"));
  EXPECT_EQ(ReadBytes(final_name), "answer");
  EXPECT_FALSE(fs::is_symlink(final_name));
}

TEST_F(AtomicFilePosixTest, ANewFileGetsTheModeOfAnyNewFile) {
  // The expected modes are 0644, 0600 and 0664. From the second mask on, the file replaces one
  // with another mode, which must not carry over.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    mode_t saved = umask(mask);
    const std::string name = (folder_ / "geo0.xml").string();
    WriteFileAtomically(name, "x", AtomicFile::Mode::kBinary);
    // The mask belongs to the whole process, so it is put back before a failing ASSERT can leave
    // the test.
    umask(saved);
    struct stat info = {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
  }
}

}  // namespace
}  // namespace toshokan

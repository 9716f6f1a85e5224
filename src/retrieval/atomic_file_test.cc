/*
 * Runs AtomicFile against a real folder and checks what is left on disk after a commit, an
 * abandoned write and two kinds of failure. The fixture gives each test its own folder holding one
 * earlier file, so a test can compare both that file's bytes and the folder's full list of names.
 * Inner scopes matter: they end the AtomicFile's life, so its destructor has run before the final
 * checks.
 */
#include "retrieval/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted to compare equal to a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("toshokan-atomic-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    old_ = (folder_ / "pref0.xml").string();
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before a
    // test starts.
    std::ofstream(old_, std::ios::binary) << "earlier answer";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string old_;
};

TEST_F(AtomicFileTest, CommitReplacesTheFileAndLeavesNoTemporary) {
  {
    AtomicFile file(old_, AtomicFile::Mode::kBinary);
    // The temporary file must share the target's folder, which keeps the rename within one file
    // system.
    EXPECT_EQ(fs::path(file.temporary_name()).parent_path(), folder_);
    file.Write("new\r\n");
    // The explicit length keeps the NUL byte, where a plain literal would stop; 5 bytes and these
    // 2 make the 7 expected below.
    file.Write(std::string("\0\xff", 2));
    EXPECT_EQ(ReadBytes(old_), "earlier answer");  // nothing shows before the rename
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(old_), std::string("new\r\n\0\xff", 7));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"pref0.xml"});
}

TEST_F(AtomicFileTest, AbandonedFileKeepsTheEarlierOneAndLeavesNoTemporary) {
  {
    AtomicFile file(old_, AtomicFile::Mode::kBinary);
    file.Write("half an answ");
    EXPECT_TRUE(fs::exists(file.temporary_name()));
  }
  EXPECT_EQ(ReadBytes(old_), "earlier answer");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"pref0.xml"});
}

TEST_F(AtomicFileTest, TextModeWritesThePlatformsLineEnds) {
  std::string name = (folder_ / "pref0.txt").string();
  WriteFileAtomically(name, "a\nb\n", AtomicFile::Mode::kText);
#ifdef _WIN32
  EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
#else
  EXPECT_EQ(ReadBytes(name), "a\nb\n");
#endif
}

// The temporary file opens and takes the data normally; only the rename in Commit fails, because a
// file cannot replace a directory.
TEST_F(AtomicFileTest, DirectoryInThePlaceOfTheFileFailsAndLeavesNothing) {
  std::string name = (folder_ / "geo0.xml").string();
  fs::create_directory(name);
  try {
    WriteFileAtomically(name, "answer", AtomicFile::Mode::kBinary);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
    EXPECT_NE(std::string(error.what()).find("cannot write " + name + ": "),
              std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(fs::is_directory(name));
  EXPECT_TRUE(fs::is_empty(name));
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"geo0.xml", "pref0.xml"}));
}

TEST_F(AtomicFileTest, MissingFolderFailsAtOnceNamingTheFile) {
  std::string name = (folder_ / "no-such-folder" / "isbn0.txt").string();
  try {
    AtomicFile file(name, AtomicFile::Mode::kText);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + name + ": ", 0), 0u)
        << error.what();
  }
}

}  // namespace
}  // namespace toshokan

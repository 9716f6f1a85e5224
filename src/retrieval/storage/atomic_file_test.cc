/*
 * Exercises AtomicFile and WriteFileAtomically through the files they leave in a folder made for
 * the test. A test writes over or beside an earlier answer, lets the AtomicFile go out of scope,
 * then compares the file's bytes and the folder's listing, so that a forgotten temporary shows up
 * as an extra name. Failures are expected as RunError with the local file status. Tests that need
 * particular temporary names install a planned number source, which is global and so has to be
 * reset afterwards.
 */
#include "retrieval/storage/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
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
  // A directory iterator promises no order, so the names are sorted to be compared with a fixed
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
    std::ofstream(old_, std::ios::binary) << "earlier answer";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string old_;
};

TEST_F(AtomicFileTest, CommitReplacesTheFileAndLeavesNoTemporary) {
  {
    AtomicFile file(old_, AtomicFile::Mode::kBinary);
    // Being in the target's own folder keeps the rename within one file system.
    EXPECT_EQ(fs::path(file.temporary_name()).parent_path(), folder_);
    file.Write("new\r\n");
    // The length is given because a plain C string would end at the NUL. With the five bytes
    // before it the file comes to 7, and binary mode must leave the CR LF as it is.
    file.Write(std::string("\0\xff", 2));
    EXPECT_EQ(ReadBytes(old_), "earlier answer");  // nothing shows before the rename
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(old_), std::string("new\r\n\0\xff", 7));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"pref0.xml"});
}

TEST_F(AtomicFileTest, AbandonedFileKeepsTheEarlierOneAndLeavesNoTemporary) {
  {
    // The inner scope runs the destructor without a Commit before the folder is listed; that is
    // what must remove the temporary.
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

TEST_F(AtomicFileTest, DirectoryInThePlaceOfTheFileFailsAndLeavesNothing) {
  std::string name = (folder_ / "geo0.xml").string();
  // The temporary can still be created beside this directory, so it is the final rename that
  // fails, and the temporary then has to be cleaned up.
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
  // Only the directory and the fixture's own file may remain.
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"geo0.xml", "pref0.xml"}));
}

TEST_F(AtomicFileTest, MissingFolderFailsAtOnceNamingTheFile) {
  std::string name = (folder_ / "no-such-folder" / "isbn0.txt").string();
  try {
    // There is no Write or Commit here: the constructor itself has to throw, as it cannot create
    // its temporary.
    AtomicFile file(name, AtomicFile::Mode::kText);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + name + ": ", 0), 0u)
        << error.what();
  }
}

// Random parts for the names a test wants tried, in order.
std::vector<std::uint64_t> g_planned;
std::size_t g_next_planned = 0;
// Once the plan is used up its last value repeats for good, so a plan of one value offers the same
// name at every try. The plan must hold at least one value, since size() - 1 is taken as an index.
std::uint64_t PlannedRandom() {
  return g_planned[std::min(g_next_planned++, g_planned.size() - 1)];
}

// Installs a plan for the length of a scope. The destructor takes the hook out even when an
// exception leaves the test body, so the next test does not draw from an old plan.
class PlannedNames {
 public:
  explicit PlannedNames(std::vector<std::uint64_t> plan) {
    g_planned = std::move(plan);
    g_next_planned = 0;
    SetTemporaryNameRandomForTesting(PlannedRandom);
  }
  ~PlannedNames() { SetTemporaryNameRandomForTesting(nullptr); }
};

TEST_F(AtomicFileTest, TemporaryNamesAreUnpredictable) {
  std::vector<std::string> names;
  // Each file is abandoned at the end of its round, so its name is free again and only the random
  // part can make the next one differ.
  for (int i = 0; i < 3; ++i) {
    AtomicFile file(old_, AtomicFile::Mode::kBinary);
    names.push_back(fs::path(file.temporary_name()).filename().string());
  }
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind(".pref0.xml.", 0), 0u) << name;
    // That is 11 characters of prefix, 16 hex digits and the 4 of ".tmp", 31 in all.
    EXPECT_EQ(name.size(), std::string(".pref0.xml.").size() + 16 + 4) << name;
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
}

TEST_F(AtomicFileTest, AnythingAtAWouldBeNameIsLeftAloneAndAnotherNameTried) {
  // The taken name comes up twice running, so two refusals in a row must be survived before 0x2222
  // is reached.
  PlannedNames plan({0x1111, 0x1111, 0x2222});
  const fs::path taken = folder_ / ".pref0.xml.0000000000001111.tmp";
  std::ofstream(taken, std::ios::binary) << "someone else's";
  {
    AtomicFile file(old_, AtomicFile::Mode::kBinary);
    EXPECT_EQ(fs::path(file.temporary_name()).filename(),
              ".pref0.xml.0000000000002222.tmp");
    file.Write("new answer");
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(old_), "new answer");
  EXPECT_EQ(ReadBytes(taken), "someone else's");
}

TEST_F(AtomicFileTest, GivesUpWhenEveryNameIsTaken) {
  // Every draw gives 0x3333, whose name is taken, so the search can end only by its own limit on
  // tries.
  PlannedNames plan({0x3333});
  std::ofstream(folder_ / ".pref0.xml.0000000000003333.tmp") << "taken";
  try {
    AtomicFile file(old_, AtomicFile::Mode::kBinary);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
    EXPECT_NE(std::string(error.what()).find("no free name"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(ReadBytes(old_), "earlier answer");
}

TEST_F(AtomicFileTest, ConcurrentWritersOfOneFileEachLeaveItWhole) {
  // As two runs in one folder would, even with one process id: every
  // version of the file that ever appears is one writer's whole content.
  constexpr int kWriters = 4;
  constexpr int kCommits = 20;
  std::vector<std::string> contents;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer has its own letter and length, from 49153 to 52153 bytes, so a mixture or a
    // cut-off file equals none of the four.
    contents.push_back(std::string(48 * 1024 + w * 1000, static_cast<char>('a' + w)) + "\n");
  }
  // One slot per thread, written by that thread alone and read after the joins, so no lock is
  // needed.
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // An exception that left the thread function would end the whole test program, so the
      // message is kept for the main thread to report.
      try {
        for (int i = 0; i < kCommits; ++i) {
          AtomicFile file(old_, AtomicFile::Mode::kBinary);
          // In pieces, so that two writers sharing a file would interleave.
          std::string_view rest = contents[w];
          while (!rest.empty()) {
            file.Write(rest.substr(0, 4096));
            // substr shortens an overlong count itself, but remove_prefix must not be given more
            // than is left.
            rest.remove_prefix(std::min<std::size_t>(4096, rest.size()));
          }
          file.Commit();
        }
      } catch (const RunError& error) {
        errors[w] = error.what();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  std::string last = ReadBytes(old_);
  // Which writer commits last is open, so any one of the four contents will do.
  EXPECT_NE(std::find(contents.begin(), contents.end(), last), contents.end())
      << last.size() << " bytes, not one writer's whole content";
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"pref0.xml"});
}

}  // namespace
}  // namespace toshokan

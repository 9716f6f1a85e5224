#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "base/run_error.h"
#include "config/settings.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

// The message ReadConfigFile throws, or "" when it returns.
std::string ReadError(const std::string& path) {
  try {
    ReadConfigFile(path);
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitUsage);
    return error.what();
  }
  return "";
}

class ConfigFileKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("toshokan-config-kinds-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ConfigFileKindsTest, AFifoIsRefusedAtOnceWithoutAWriter) {
  const std::string fifo = (dir_ / "config").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return ReadError(fifo); });
  if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Opening it for writing lets a reader that waits go on, so the test
    // ends either way.
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    ADD_FAILURE() << "reading the FIFO waited for a writer";
  }
  EXPECT_EQ(reading.get(),
            "config file " + fifo +
                ": must be a regular file, not a FIFO (set TOSHOKAN_CONFIG to a file's path)");
}

TEST_F(ConfigFileKindsTest, DevicesAndHugeFilesAreRefusedBeforeAnyRead) {
  // A sparse gigabyte: reading it whole is what must not happen.
  const std::string huge = (dir_ / "huge").string();
  {
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
  }
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "config file /dev/zero: must be a regular file, not a device"},
      {"/dev/null", "config file /dev/null: must be a regular file, not a device"},
      {huge, "config file " + huge + ": is larger than 64 KiB (1073741824 bytes)"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(ReadError(path).rfind(message, 0), 0u) << ReadError(path);
  }
}

TEST_F(ConfigFileKindsTest, AFileThatCannotBeReadIsNotTakenForAMissingOne) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string locked = (dir_ / "config").string();
  {
    int fd = open(locked.c_str(), O_WRONLY | O_CREAT, 0000);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(ReadError(locked), "config file " + locked + ": cannot be read: Permission denied");
}

TEST_F(ConfigFileKindsTest, AFileOthersCouldChangeIsRefused) {
  const std::string path = (dir_ / "config").string();
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(ReadError(path), "");
  ASSERT_EQ(chmod(path.c_str(), 0622), 0);
  EXPECT_EQ(ReadError(path),
            "config file " + path + " is writable by others; run chmod go-w " + path);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0707), 0);
  EXPECT_EQ(ReadError(path), "config file " + path +
                                 " is writable by others; run chmod go-w " + dir_.string());
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  // Another user's file, root's aside: only root can make one here.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ReadError(path), "config file " + path +
                                 " is writable by others: it belongs to another user "
                                 "(uid 65534); keep it in a file of your own");
}

// A link does not move the file out of reach of who may write its folder:
// the folders above the file it names count, up to the root, as do those
// above the link itself.
TEST_F(ConfigFileKindsTest, EveryFolderAboveTheFileAndTheLinkCounts) {
  const fs::path shared = dir_ / "shared";
  const fs::path own = dir_ / "own";
  fs::create_directories(shared / "deeper");
  fs::create_directories(own);
  const std::string target = (shared / "deeper" / "config").string();
  {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
  const std::string link = (own / "config").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  EXPECT_EQ(ReadError(link), "config file " + link +
                                 " is writable by others; run chmod go-w " + shared.string());
  EXPECT_EQ(ReadError(target), "config file " + target +
                                   " is writable by others; run chmod go-w " + shared.string());
  // The sticky bit lets nobody replace another's file.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  EXPECT_EQ(ReadError(link), "");
  ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
  EXPECT_EQ(ReadError(link), "");
  // The folder the link is in counts too: whoever may write it may put
  // another link there.
  ASSERT_EQ(chmod(own.c_str(), 0707), 0);
  EXPECT_EQ(ReadError(link), "config file " + link +
                                 " is writable by others; run chmod go-w " + own.string());
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
}

// The XDG rules: a relative XDG_CONFIG_HOME is to be ignored, lest the
// folder a run starts in choose its settings.
TEST(ConfigFilePathTest, ARelativeXdgConfigHomeIsIgnored) {
  auto env = [](std::string xdg) -> EnvironmentLookup {
    return [xdg](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "XDG_CONFIG_HOME") return xdg;
      if (std::string(name) == "HOME") return "/home/u";
      return std::nullopt;
    };
  };
  EXPECT_EQ(ConfigFilePath(env("/xdg")), "/xdg/toshokan/config");
  for (const char* relative : {"", ".", "config", "./x", "~/x"}) {
    EXPECT_EQ(ConfigFilePath(env(relative)), "/home/u/.config/toshokan/config") << relative;
  }
}

}  // namespace
}  // namespace toshokan

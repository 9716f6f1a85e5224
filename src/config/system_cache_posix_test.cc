#include "config/system_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace toshokan {
namespace {

EnvironmentLookup Env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SystemCachePosixTest, WhereTheCacheIs) {
  EXPECT_EQ(SystemCacheFilePath(Env({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})),
            "/c/toshokan/systems");
  // A relative XDG_CACHE_HOME would follow the folder the run starts in.
  EXPECT_EQ(SystemCacheFilePath(Env({{"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}})),
            "/h/.cache/toshokan/systems");
  EXPECT_EQ(SystemCacheFilePath(Env({})), "");
}

// Made where there is none, added to, and skipped without a word where it
// cannot be written.
TEST(SystemCachePosixTest, BestEffortAndAtomic) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("toshokan-cache-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const EnvironmentLookup env = Env({{"XDG_CACHE_HOME", (dir / "a/b").string()}});
  AddToSystemCache(env, {{"Tokyo_Setagaya", "東京都世田谷区"}});
  AddToSystemCache(env, {{"Chiba_Kimitsu", ""}});
  std::vector<KnownSystem> read = ReadSystemCache(env);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].systemid, "Chiba_Kimitsu");
  EXPECT_EQ(read[1].systemname, "東京都世田谷区");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b/toshokan"),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left
  struct stat info = {};
  ASSERT_EQ(stat((dir / "a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A file where the folder should be.
  std::ofstream(dir / "file") << "x";
  const EnvironmentLookup blocked = Env({{"XDG_CACHE_HOME", (dir / "file").string()}});
  AddToSystemCache(blocked, {{"Tokyo_Pref", ""}});
  EXPECT_TRUE(ReadSystemCache(blocked).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace toshokan

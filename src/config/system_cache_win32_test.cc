/*
 * Checks which cache file path SystemCacheFilePath builds from Windows-style variables, supplied
 * by a map-backed lookup.
 */
#include "config/system_cache.h"

#include <gtest/gtest.h>

#include <map>

namespace toshokan {
namespace {

// The lambda keeps its own copy of the map, so the lookup outlives the argument.
EnvironmentLookup Env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SystemCacheWin32Test, LocalApplicationDataUnlessAnAbsoluteXdgCacheHome) {
  EXPECT_EQ(SystemCacheFilePath(Env({{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}})),
            "C:\\Users\\u\\AppData\\Local\\toshokan\\systems");
  EXPECT_EQ(SystemCacheFilePath(Env({{"XDG_CACHE_HOME", "D:\\cache"},
                                     {"LOCALAPPDATA", "C:\\L"}})),
            "D:\\cache\\toshokan\\systems");
  // Relative, or a POSIX path: the folder a run starts in would decide.
  for (const char* xdg : {"cache", "/tmp/cache", "D:cache"}) {
    // D:cache has a drive but no root, so Windows resolves it against that drive's current
    // directory.
    EXPECT_EQ(SystemCacheFilePath(Env({{"XDG_CACHE_HOME", xdg}, {"LOCALAPPDATA", "C:\\L"}})),
              "C:\\L\\toshokan\\systems")
        << xdg;
  }
  // With neither variable set, the result is empty, not a relative path.
  EXPECT_EQ(SystemCacheFilePath(Env({})), "");
}

}  // namespace
}  // namespace toshokan

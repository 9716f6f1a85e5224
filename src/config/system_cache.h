#ifndef TOSHOKAN_CONFIG_SYSTEM_CACHE_H_
#define TOSHOKAN_CONFIG_SYSTEM_CACHE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace toshokan {

/// A library system the command has seen in an answer.
struct KnownSystem {
  std::string systemid;
  std::string systemname;  // UTF-8; may be empty
};

/// At most this many systems are kept: a few prefectures' worth many times.
inline constexpr std::size_t kSystemCacheLines = 4000;

/// Where the systems seen are kept for the shell completions and the
/// suggestions: $XDG_CACHE_HOME/toshokan/systems (an absolute
/// XDG_CACHE_HOME only), else ~/.cache/toshokan/systems (Windows:
/// %LOCALAPPDATA%\toshokan\systems, or an absolute XDG_CACHE_HOME's
/// toshokan\systems where one is set), in UTF-8. Empty when no home is known.
std::string SystemCacheFilePath(const EnvironmentLookup& env);  // per platform

/// The systems of the cache file's text: one "ID<TAB>NAME" a line; lines
/// with no usable id are skipped.
std::vector<KnownSystem> ParseSystemCache(std::string_view text);

/// `seen` first, in order, then the systems of `earlier` not among them, at
/// most kSystemCacheLines, as the cache file's text. An id is kept only
/// when it is a plain one (ASCII letters, digits, '_', '-', '.'): the shells
/// read the file, so nothing in it may look like anything but a word.
std::string FormatSystemCache(const std::vector<KnownSystem>& seen,
                              const std::vector<KnownSystem>& earlier);

/// The cache's systems; none when there is no cache or it cannot be read.
std::vector<KnownSystem> ReadSystemCache(const EnvironmentLookup& env);

/// Adds `seen` to the cache, replacing the file atomically and making its
/// folder where needed. Best effort: any failure leaves the cache as it
/// was and says nothing.
void AddToSystemCache(const EnvironmentLookup& env,
                      const std::vector<KnownSystem>& seen);

// Per platform.
/// The file's bytes when it is a regular file of at most `limit` bytes.
std::optional<std::string> ReadCacheFile(const std::string& path,
                                         std::size_t limit);
/// Makes the folder `path` and the folders above it; false when it cannot.
bool MakeCacheFolder(const std::string& path);

}  // namespace toshokan

#endif  // TOSHOKAN_CONFIG_SYSTEM_CACHE_H_

/*
 * Turns the list of systems into cache text and back, and merges new systems into the stored file.
 * Adding reads and parses the old text, puts the new systems ahead of it and writes the whole file
 * anew. The same id test guards parsing and formatting, so a line edited by hand meets the rule
 * the writer keeps. Reading and adding both stop early on an empty path and swallow exceptions.
 */
#include "config/system_cache.h"

#include <set>

#include "retrieval/storage/atomic_file.h"

namespace toshokan {
namespace {

// A file this large was not written by the command.
constexpr std::size_t kMaxCacheBytes = 1 << 20;

// Explicit ranges keep the locale out of it, and each byte of a non-ASCII UTF-8 character fails
// them.
bool IsPlainId(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                       c == '.';
    if (!plain) return false;
  }
  return true;
}

// A name on one line: no control character may end or split it.
std::string OneLine(std::string_view name) {
  std::string line;
  for (char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xE6 is negative; without the cast it would
    // compare below 0x20 and become a space.
    const unsigned char u = static_cast<unsigned char>(c);
    line += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return line;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::vector<KnownSystem> ParseSystemCache(std::string_view text) {
  std::vector<KnownSystem> systems;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // With no newline left, end is npos and the line is all the rest, so an unterminated last line
    // still counts.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t tab = line.find('\t');
    // A line without a tab is all id and gets an empty name.
    std::string_view id = line.substr(0, tab);
    if (!IsPlainId(id)) continue;
    std::string_view name =
        tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    systems.push_back({std::string(id), std::string(name)});
  }
  return systems;
}

std::string FormatSystemCache(const std::vector<KnownSystem>& seen,
                              const std::vector<KnownSystem>& earlier) {
  std::string text;
  std::set<std::string> kept;
  std::size_t lines = 0;
  for (const std::vector<KnownSystem>* list : {&seen, &earlier}) {
    for (const KnownSystem& system : *list) {
      if (lines == kSystemCacheLines) return text;
      // The id test runs first, so a refused id never enters the set. A repeated id fails the
      // insert, which lets the name in `seen` win over the earlier one.
      if (!IsPlainId(system.systemid) || !kept.insert(system.systemid).second) {
        continue;
      }
      text += system.systemid + "\t" + OneLine(system.systemname) + "\n";
      ++lines;
    }
  }
  return text;
}

std::vector<KnownSystem> ReadSystemCache(const EnvironmentLookup& env) {
  try {
    const std::string path = SystemCacheFilePath(env);
    if (path.empty()) return {};
    if (std::optional<std::string> text = ReadCacheFile(path, kMaxCacheBytes)) {
      return ParseSystemCache(*text);
    }
  } catch (...) {
    // A cache is a convenience; the run goes on without it.
  }
  return {};
}

void AddToSystemCache(const EnvironmentLookup& env,
                      const std::vector<KnownSystem>& seen) {
  if (seen.empty()) return;
  try {
    const std::string path = SystemCacheFilePath(env);
    if (path.empty()) return;
    std::vector<KnownSystem> earlier;
    if (std::optional<std::string> text = ReadCacheFile(path, kMaxCacheBytes)) {
      earlier = ParseSystemCache(*text);
    }
    const std::string text = FormatSystemCache(seen, earlier);
    // Empty when no id in either list is plain; the file is then left alone.
    if (text.empty()) return;
    if (!MakeCacheFolder(FolderOf(path))) return;
    WriteFileAtomically(path, text, AtomicFile::Mode::kBinary);
  } catch (...) {
    // Whatever went wrong, the cache stays as it was and the run as it is.
  }
}

}  // namespace toshokan

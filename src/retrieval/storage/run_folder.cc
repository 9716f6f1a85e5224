/*
 * Checks the folder a run writes to, builds and splits paths in it, and removes check files that
 * an earlier run with more checks left behind. The removal derives a stem and an extension from
 * the names of check 0, lists the folder, reads a number out of each matching name and deletes
 * those at or above the run's count. Strings stay UTF-8 throughout and become filesystem paths
 * only at the system calls.
 */
#include "retrieval/storage/run_folder.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/messages.h"
#include "base/run_error.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 inside the program; a path made from char8_t text is
// read as UTF-8 on every platform.
fs::path Utf8Path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back from Utf8Path: u8string() yields char8_t text, which is copied unit by unit into a
// plain string.
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Accepts '/' as well as the platform's own separator, so that PathInFolder adds no second one to
// a folder written either way.
bool EndsInSeparator(std::string_view path) {
  if (path.empty()) return false;
  const char last = path.back();
  return last == '/' || last == static_cast<char>(fs::path::preferred_separator);
}

// The folder part of `path` ("" for none) and the name after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (fs::path::preferred_separator != '/') {
    // Where both separators are in use the later one cuts: "a/b\c.xml" splits into "a/b\" and
    // "c.xml".
    const std::size_t other =
        path.find_last_of(static_cast<char>(fs::path::preferred_separator));
    if (other != std::string::npos && (cut == std::string::npos || other > cut)) {
      cut = other;
    }
  }
  if (cut == std::string::npos) return {"", path};
  // The folder keeps its trailing separator, so folder + name gives the path back unchanged.
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// The K of a name "STEM" K "EXT" (K decimal, no leading zero), if it is one.
std::optional<std::size_t> CheckNumber(std::string_view name,
                                       std::string_view stem,
                                       std::string_view extension) {
  // A name no longer than stem and extension together has no room for a digit; this also keeps the
  // two matches from overlapping.
  if (name.size() <= stem.size() + extension.size() ||
      !name.starts_with(stem) || !name.ends_with(extension)) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(stem.size(), name.size() - stem.size() - extension.size());
  // At most six digits, so the number stays below 1000000 and cannot overflow; "isbn007.xml" is
  // refused for its leading zeros.
  if (digits.size() > 6 || (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  std::size_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  return number;
}

// "isbn0.xml": the stem "isbn" and the extension ".xml" of check files.
std::pair<std::string, std::string> StemAndExtension(const std::string& name) {
  // Without a dot the extension is empty and the whole name is searched for the number.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  std::size_t number = dot;
  // Drops just one '0' directly before the extension; a name without it is taken whole as the
  // stem.
  if (number > 0 && name[number - 1] == '0') --number;
  return {name.substr(0, number), name.substr(dot)};
}

}  // namespace

void CheckRunFolder(const std::string& dir) {
  std::error_code error;
  const fs::file_status status = fs::status(Utf8Path(dir), error);
  // Tested before `error`, which may be set for a missing path too; the user then reads that the
  // folder is missing, not that it is no folder.
  if (status.type() == fs::file_type::not_found) {
    throw RunError(kExitLocalFile,
                   Format(_("--dir: the folder %s does not exist; create it first"),
                          {PrintableText(dir)}));
  }
  if (error || !fs::is_directory(status)) {
    throw RunError(kExitLocalFile, Format(_("--dir: %s is not a folder"),
                                          {PrintableText(dir)}));
  }
}

std::string FileNameOf(const std::string& path) { return SplitPath(path).second; }

std::string PathInFolder(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string path = dir;
  if (!EndsInSeparator(dir)) path += static_cast<char>(fs::path::preferred_separator);
  path += name;
  return path;
}

void RemoveStaleCheckFiles(const std::string& first_xml,
                           const std::string& first_text, std::size_t checks,
                           const StaleFileWarning& warn) {
  // Number 0 is kept even when `checks` is 0; after three checks, "isbn3.xml" is the first to go.
  const std::size_t first_stale = checks > 0 ? checks : 1;
  const auto [folder, xml_name] = SplitPath(first_xml);
  const std::string text_name = SplitPath(first_text).second;
  const auto [xml_stem, xml_extension] = StemAndExtension(xml_name);
  const auto [text_stem, text_extension] = StemAndExtension(text_name);

  std::error_code error;
  // Names are gathered first and removed after the walk, because deleting entries during a
  // directory iteration makes what it still returns unspecified.
  std::vector<std::string> stale;
  // A folder that cannot be read holds nothing this run could remove.
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : Utf8Path(folder),
                                 error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    if (it->is_directory(kind_error)) continue;
    const std::string name = Utf8Of(it->path().filename());
    std::optional<std::size_t> number = CheckNumber(name, xml_stem, xml_extension);
    if (!number) number = CheckNumber(name, text_stem, text_extension);
    if (number && *number >= first_stale) stale.push_back(name);
  }
  for (const std::string& name : stale) {
    const std::string path = folder + name;
    // remove() returns false without an error when the file is already gone, which needs no
    // warning.
    if (!fs::remove(Utf8Path(path), error) && error) {
      // TRANSLATORS: %1$s a file name, %2$s the system's reason.
      warn("toshokan: " +
           Format(_("could not remove %1$s, a check file an earlier run left: %2$s"),
                  {PrintableText(path), error.message()}) +
           "\n");
    }
  }
}

}  // namespace toshokan

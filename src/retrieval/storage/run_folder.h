#ifndef TOSHOKAN_RETRIEVAL_STORAGE_RUN_FOLDER_H_
#define TOSHOKAN_RETRIEVAL_STORAGE_RUN_FOLDER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace toshokan {

/// Throws RunError(kExitLocalFile) naming `dir` (UTF-8) unless it is an
/// existing folder: the run's files could not go there.
void CheckRunFolder(const std::string& dir);

/// `name` inside the folder `dir` (UTF-8 both), with the platform's
/// separator unless `dir` ends in one.
std::string PathInFolder(const std::string& dir, std::string_view name);

/// The name of the file `path` names, without its folder.
std::string FileNameOf(const std::string& path);

/// Receives whole stderr lines.
using StaleFileWarning = std::function<void(std::string_view)>;

/// After a run that stored every one of its `checks` checks (each check K
/// in files named as CheckFileName names them from `first_xml` and
/// `first_text`, "isbn0.xml" and "isbn0.txt" maybe inside a folder):
/// removes the files of checks K >= max(checks, 1) that an earlier, longer
/// list left in that folder, so that no stale answer stands beside this
/// run's. Only names of that form are touched (K in decimal, no leading
/// zero). A file that cannot be removed gets a warning; the run's own
/// files are never touched.
void RemoveStaleCheckFiles(const std::string& first_xml,
                           const std::string& first_text, std::size_t checks,
                           const StaleFileWarning& warn);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_STORAGE_RUN_FOLDER_H_

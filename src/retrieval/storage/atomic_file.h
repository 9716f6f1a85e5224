#ifndef TOSHOKAN_RETRIEVAL_STORAGE_ATOMIC_FILE_H_
#define TOSHOKAN_RETRIEVAL_STORAGE_ATOMIC_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace toshokan {

/// A file that appears under its final name only when it is complete. It is
/// written to a temporary file in the same folder and renamed over the final
/// name by Commit(), so a failed or interrupted run leaves either the earlier
/// file or the complete new one, never a truncated one.
class AtomicFile {
 public:
  enum class Mode {
    kBinary,  // bytes as given
    kText,    // the platform's line ends: each LF becomes CR LF on Windows
  };

  /// Creates the temporary file beside `final_name`. Throws
  /// RunError(kExitLocalFile) naming `final_name` when it cannot.
  AtomicFile(std::string final_name, Mode mode);
  /// Without Commit(), closes and removes the temporary file; the file under
  /// the final name stays as it was.
  ~AtomicFile();

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends `data`. Throws RunError(kExitLocalFile) on a write error.
  void Write(std::string_view data);

  /// Pushes what has been written to the temporary file, so that it can be
  /// read back before Commit(). Throws RunError(kExitLocalFile) on an error.
  void Flush();

  /// Flushes and closes the temporary file and renames it over the final
  /// name. Throws RunError(kExitLocalFile) when any step fails; the temporary
  /// file is removed then.
  void Commit();

  const std::string& final_name() const { return final_name_; }
  const std::string& temporary_name() const { return temporary_name_; }

 private:
  [[noreturn]] void Fail(const std::string& cause);

  std::string final_name_;
  std::string temporary_name_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

/// Replaces the file `name` with `data` through an AtomicFile.
void WriteFileAtomically(const std::string& name, std::string_view data,
                         AtomicFile::Mode mode);

/// For tests: where the random part of temporary names comes from, so that
/// a test can plant something at a name before it is tried. nullptr: the
/// system's random numbers.
void SetTemporaryNameRandomForTesting(std::uint64_t (*source)());

// Per platform (atomic_file_posix.cc, atomic_file_win32.cc).

/// 64 unpredictable bits from the system.
std::uint64_t SystemRandom();

/// Creates `path` and opens it for writing, never opening a file that is
/// there already and never following a link: the name must be new. A new
/// file gets the permissions any new file would (POSIX: 0666 less the
/// umask). Returns nullptr when it cannot, with `*name_taken` true when
/// something already has the name, and `*error` saying why.
std::FILE* CreateNewFile(const std::string& path, AtomicFile::Mode mode,
                         bool* name_taken, std::string* error);

/// Renames `from` over `to` in one step; false with `*error` set when it
/// cannot.
bool RenameOver(const std::string& from, const std::string& to, std::string* error);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_STORAGE_ATOMIC_FILE_H_

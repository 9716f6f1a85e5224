#ifndef TOSHOKAN_RETRIEVAL_SCAN_CONTINUE_VALUES_H_
#define TOSHOKAN_RETRIEVAL_SCAN_CONTINUE_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "retrieval/storage/atomic_file.h"

namespace toshokan {

/// The continue values of one answer, in order, held until the answer is
/// accepted and they are printed. An answer may hold millions: runs of one
/// value are held as one, and past a few thousand runs they go to a
/// temporary file beside `beside`, which is removed again with this object,
/// so memory stays small at any count.
class ContinueValues {
 public:
  static constexpr std::size_t kHeldRuns = 64 * 1024;

  explicit ContinueValues(std::string beside = "continue",
                          std::size_t held_runs = kHeldRuns);
  ContinueValues(ContinueValues&&) noexcept;
  ContinueValues& operator=(ContinueValues&&) noexcept;
  ~ContinueValues();

  /// Throws RunError(kExitLocalFile) when the temporary file cannot be
  /// written.
  void Add(int value);

  bool empty() const { return count_ == 0; }
  /// The last value added; only when not empty.
  int last() const { return last_; }

  /// Hands every value to `each`, in order. Throws RunError(kExitLocalFile)
  /// when the temporary file cannot be read back.
  void ForEach(const std::function<void(int)>& each) const;

 private:
  struct Run {
    std::int32_t value;
    std::uint32_t count;
  };
  void Spill();

  std::string beside_;
  std::size_t held_runs_;
  std::vector<Run> runs_;  // the values after those in the file
  std::unique_ptr<AtomicFile> spilled_;
  std::uint64_t spilled_runs_ = 0;
  std::uint64_t count_ = 0;
  int last_ = 0;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_SCAN_CONTINUE_VALUES_H_

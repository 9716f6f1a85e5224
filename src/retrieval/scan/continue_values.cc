/*
 * Keeps a sequence of ints as runs of equal neighbours, moving full blocks of runs from memory to
 * a temporary file. Reading back goes through the file first and then the runs still in memory,
 * which keeps the order of adding.
 */
#include "retrieval/scan/continue_values.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/file_open.h"
#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {

// At least one run is held: with 0, the size test in Add would match only while runs_ is empty,
// and later runs would pile up in memory.
ContinueValues::ContinueValues(std::string beside, std::size_t held_runs)
    : beside_(std::move(beside)), held_runs_(held_runs > 0 ? held_runs : 1) {}

ContinueValues::ContinueValues(ContinueValues&&) noexcept = default;
ContinueValues& ContinueValues::operator=(ContinueValues&&) noexcept = default;
ContinueValues::~ContinueValues() = default;

void ContinueValues::Add(int value) {
  ++count_;
  last_ = value;
  // A run whose count is at UINT32_MAX is left as it is and a new run of the same value follows,
  // so the count never wraps.
  if (!runs_.empty() && runs_.back().value == value && runs_.back().count < UINT32_MAX) {
    ++runs_.back().count;
    return;
  }
  // With held_runs_ 2, adding 1, 1, 2, 3 spills {1,2} and {2,1} when 3 arrives, leaving {3,1} in
  // memory.
  if (runs_.size() == held_runs_) Spill();
  runs_.push_back(Run{value, 1});
}

void ContinueValues::Spill() {
  if (!spilled_) {
    // Never committed: the name only places the temporary file and names it
    // in a message.
    spilled_ = std::make_unique<AtomicFile>(beside_ + ".continue",
                                            AtomicFile::Mode::kBinary);
  }
  spilled_->Write(std::string_view(reinterpret_cast<const char*>(runs_.data()),
                                   runs_.size() * sizeof(Run)));
  spilled_runs_ += runs_.size();
  runs_.clear();
}

void ContinueValues::ForEach(const std::function<void(int)>& each) const {
  auto emit = [&](const Run& run) {
    for (std::uint32_t i = 0; i < run.count; ++i) each(run.value);
  };
  if (spilled_) {
    // The file is read through a second handle, which sees only what has been flushed.
    spilled_->Flush();
    std::FILE* file = OpenFileForReading(spilled_->temporary_name());
    auto cannot_read = [&] {
      // A short read without a stream error means the file ended early, and errno would not
      // explain that.
      const std::string cause = file != nullptr && !std::ferror(file)
                                    ? _("it is shorter than what was written")
                                    : std::strerror(errno);
      return RunError(kExitLocalFile,
                      Format(_("cannot read %s back: %s"), {spilled_->final_name(), cause}));
    };
    if (file == nullptr) throw cannot_read();
    std::vector<Run> block(held_runs_);
    std::uint64_t left = spilled_runs_;
    try {
      while (left > 0) {
        const std::size_t wanted =
            left < block.size() ? static_cast<std::size_t>(left) : block.size();
        if (std::fread(block.data(), sizeof(Run), wanted, file) != wanted) {
          throw cannot_read();
        }
        left -= wanted;
        for (std::size_t i = 0; i < wanted; ++i) emit(block[i]);
      }
    } catch (...) {
      std::fclose(file);
      throw;
    }
    std::fclose(file);
  }
  for (const Run& run : runs_) emit(run);
}

}  // namespace toshokan

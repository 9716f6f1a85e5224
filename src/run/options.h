#ifndef TOSHOKAN_RUN_OPTIONS_H_
#define TOSHOKAN_RUN_OPTIONS_H_

#include <vector>

namespace toshokan {

/// The options that stand as whole arguments, and the arguments left for
/// the keyword search.
struct RunOptions {
  int near = 0;       // --near=N: check the systems of the N nearest libraries
  bool json = false;  // --json: one JSON document on stdout
  /// The program name and every argument that is no option, in order.
  std::vector<const char*> arguments;

  int argc() const { return static_cast<int>(arguments.size()); }
  const char* const* argv() const { return arguments.data(); }
};

inline constexpr int kNearMin = 1;
inline constexpr int kNearMax = 20;

/// Takes "--json" and "--near=N" (each the whole argument) out of the
/// arguments; a later --near replaces an earlier one. What is left is read
/// as it always was, so a run with only options prints the usage hint like a
/// run without arguments. Throws RunError(kExitUsage) for a --near without a
/// count from 1 to 20, and for --near together with a systemid argument.
RunOptions TakeRunOptions(int argc, const char* const* argv);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_OPTIONS_H_

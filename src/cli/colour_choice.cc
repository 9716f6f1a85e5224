#include "cli/colour_choice.h"

namespace toshokan {

bool ColourStatusWords(ColorChoice choice, const EnvironmentLookup& env,
                       bool out_is_terminal,
                       const std::function<bool()>& switch_on) {
  if (choice == ColorChoice::kNever) return false;
  if (choice == ColorChoice::kAuto) {
    if (!out_is_terminal) return false;
    std::optional<std::string> no_color = env("NO_COLOR");
    if (no_color && !no_color->empty()) return false;
    // A terminal that says it is dumb shows escapes as text, as the
    // progress line knows.
    if (env("TERM") == "dumb") return false;
  }
  if (!out_is_terminal) return true;
  return !switch_on || switch_on();
}

}  // namespace toshokan

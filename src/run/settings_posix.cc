#include "run/settings.h"

namespace toshokan {

std::string DefaultConfigFilePath(const EnvironmentLookup& env) {
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return *xdg + "/toshokan/config";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return *home + "/.config/toshokan/config";
  }
  return {};
}

}  // namespace toshokan

/*
 * Places the config file under APPDATA; unset or empty gives an empty path.
 */
#include "run/settings.h"

namespace toshokan {

std::string DefaultConfigFilePath(const EnvironmentLookup& env) {
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty()) {
    return *appdata + "\\toshokan\\config";
  }
  return {};
}

}  // namespace toshokan

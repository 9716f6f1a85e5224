/*
 * Hands the UTF-8 name to fopen byte for byte, without conversion.
 */
#include "base/file_open.h"

namespace toshokan {

std::FILE* OpenFileForReading(const std::string& path) {
  return std::fopen(path.c_str(), "rb");
}

}  // namespace toshokan

/*
 * Converts the UTF-8 name to UTF-16 for _wfopen; "b" keeps line ends untranslated.
 */
#include "base/file_open.h"

#include "base/windows_text.h"

namespace toshokan {

std::FILE* OpenFileForReading(const std::string& path) {
  return _wfopen(WideFromUtf8(path).c_str(), L"rb");
}

}  // namespace toshokan

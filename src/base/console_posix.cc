#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "base/console.h"

namespace toshokan {

bool ConsoleIsUtf8() {
  // Only the character type: numbers stay in the C locale.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                std::strcmp(codeset, "utf8") == 0);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace toshokan

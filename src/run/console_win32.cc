/*
 * Asks Windows whether console output is UTF-8 and whether stderr is a terminal.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "run/console.h"

namespace toshokan {

bool ConsoleIsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace toshokan

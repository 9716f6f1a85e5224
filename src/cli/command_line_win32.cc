#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "base/windows_text.h"
#include "cli/command_line.h"

namespace toshokan {
namespace {

struct LocalFreer {
  void operator()(wchar_t** p) const { LocalFree(p); }
};

}  // namespace

// The C runtime's argv went through the ANSI code page, where a character it
// lacks (Korean on a Japanese system, kanji on a Western one) is already a
// '?'. The UTF-16 command line still holds what was typed.
SystemCommandLine ReadSystemCommandLine(int argc, const char* const* argv) {
  SystemCommandLine line;
  line.encoding = TextEncoding::kUtf8;
  int count = 0;
  std::unique_ptr<wchar_t*, LocalFreer> wide(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) {
    line.arguments.assign(argv, argv + argc);
    line.encoding.reset();
    return line;
  }
  for (int i = 0; i < count; ++i) {
    line.arguments.push_back(NarrowFromWide(wide.get()[i], CP_UTF8));
  }
  return line;
}

}  // namespace toshokan

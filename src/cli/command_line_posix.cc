/*
 * Copies argv as it stands and derives the encoding of its bytes from the process locale's
 * character set.
 */
#include "cli/command_line.h"

namespace toshokan {

SystemCommandLine ReadSystemCommandLine(int argc, const char* const* argv) {
  SystemCommandLine line;
  line.arguments.assign(argv, argv + argc);
  switch (ProcessLocaleCharset()) {
    case LocaleCharset::kUtf8:
      line.encoding = TextEncoding::kUtf8;
      break;
    case LocaleCharset::kEucJp:
      line.encoding = TextEncoding::kEucJp;
      break;
    case LocaleCharset::kShiftJis:
      line.encoding = TextEncoding::kCp932;
      break;
    // encoding stays empty here, and the search word's encoding is then recognised from its bytes.
    case LocaleCharset::kOther:
      break;
  }
  return line;
}

}  // namespace toshokan

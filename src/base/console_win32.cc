#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/interrupt.h"
#include "base/messages.h"
#include "base/windows_text.h"

namespace toshokan {
namespace {

// The run writes stdout through the handle itself (see ProcessStdout), and
// stderr's lines are the program's bytes exactly, as on POSIX: in its text
// mode the C runtime would turn each LF into CR LF and write an unbuffered
// stream byte by byte. Set before main() runs, so that no byte goes out in
// text mode. The text files are another matter: they are opened in text
// mode on purpose.
[[maybe_unused]] const bool g_binary_standard_streams = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetConsoleMode(handle, &mode) != 0;
}

HANDLE StdoutHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

std::optional<StdoutFault> FaultOf(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:              // the pipe is being closed
    case ERROR_PIPE_NOT_CONNECTED:  // Wine's word for a Unix pipe's EPIPE
      return StdoutFault{true, ""};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return StdoutFault{false, _("the disk is full")};
    default:
      return StdoutFault{false, Format(_("Windows error %s"), {std::to_string(error)})};
  }
}

// Ctrl-C raises the flag on a thread of its own and cuts no write short;
// a run told to end starts no further write of a piece (StdoutWriter looks
// before each piece).
std::optional<StdoutFault> WriteAll(std::string_view bytes) {
  HANDLE handle = StdoutHandle();
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size(), 1u << 20));
    // A write that succeeds and takes nothing would be asked again for ever.
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) {
      return FaultOf(GetLastError());
    }
    bytes.remove_prefix(written);
    if (!bytes.empty()) ThrowIfInterrupted();
  }
  return std::nullopt;
}

std::optional<StdoutFault> WriteConsoleLine(std::u16string_view line) {
  HANDLE handle = StdoutHandle();
  while (!line.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()),
                       &written, nullptr) ||
        written == 0) {
      return FaultOf(GetLastError());
    }
    line.remove_prefix(written);
  }
  return std::nullopt;
}

// A console stays on bytes until the settings say how to write to it;
// redirected output has the line ends of the C runtime's text mode.
StdoutWriter& ProcessStdout() {
  static StdoutWriter writer(
      StdoutWriter::Mode{.crlf = !IsConsole(StdoutHandle()),
                         .line_buffered = IsConsole(StdoutHandle())},
      StdoutCalls{WriteAll, WriteConsoleLine});
  return writer;
}

}  // namespace

LocaleCharset ProcessLocaleCharset() {
  switch (GetACP()) {
    case CP_UTF8:
      return LocaleCharset::kUtf8;
    case 932:
      return LocaleCharset::kShiftJis;
    case 20932:
    case 51932:
      return LocaleCharset::kEucJp;
    default:
      return LocaleCharset::kOther;
  }
}

ConsoleEncoding SetUpStdout(ConsoleEncoding setting) {
  StdoutWriter& writer = ProcessStdout();
  if (setting == ConsoleEncoding::kAuto && IsConsole(StdoutHandle())) {
    StdoutWriter::Mode mode = writer.mode();
    mode.console_lines = true;
    writer.set_mode(mode);
    return ConsoleEncoding::kUtf8;
  }
  if (setting != ConsoleEncoding::kAuto) return setting;
  return GetConsoleOutputCP() == CP_UTF8 ? ConsoleEncoding::kUtf8
                                         : ConsoleEncoding::kShiftJis;
}

namespace {
// Set by SetUpStderr: stderr is a console that is handed UTF-8 lines.
bool g_stderr_console_lines = false;
}  // namespace

ConsoleEncoding SetUpStderr(ConsoleEncoding setting) {
  g_stderr_console_lines =
      setting == ConsoleEncoding::kAuto && IsConsole(GetStdHandle(STD_ERROR_HANDLE));
  if (g_stderr_console_lines) return ConsoleEncoding::kUtf8;
  if (setting != ConsoleEncoding::kAuto) return setting;
  return GetConsoleOutputCP() == CP_UTF8 ? ConsoleEncoding::kUtf8
                                         : ConsoleEncoding::kShiftJis;
}

Console::Sink StderrSink() {
  return [](std::string_view bytes) {
    if (!g_stderr_console_lines) {
      std::fwrite(bytes.data(), 1, bytes.size(), stderr);
      return;
    }
    // Whatever the console's code page, UTF-16 shows every character.
    const std::wstring wide = WideFromUtf8(bytes);
    std::wstring_view rest(wide);
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    while (!rest.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()),
                         &written, nullptr) ||
          written == 0) {
        return;  // nowhere left to say it
      }
      rest.remove_prefix(written);
    }
  };
}

Console::Sink StdoutSink() {
  return [](std::string_view bytes) { ProcessStdout().Write(bytes); };
}

void FlushStdout() { ProcessStdout().Flush(); }

void FlushStdoutAtEnd() { ProcessStdout().FlushAtEnd(); }

bool StdoutIsTerminal() { return IsConsole(StdoutHandle()); }

// `_isatty` would also say yes for the NUL device. The progress line needs
// nothing but a carriage return, which every console knows.
bool StderrIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int StdoutColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StdoutHandle(), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// A closed pipe is an error of the write itself here; there is no signal.
void PrepareForClosedStdout() {}

void EndForClosedStdout() {}

}  // namespace toshokan

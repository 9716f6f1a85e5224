#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/interrupt.h"

namespace toshokan {
namespace {

std::optional<StdoutFault> WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      // A signal that comes while a reader holds the pipe full cuts the
      // write short rather than failing it; the next write would block
      // again, perhaps for ever, with the Ctrl-C already spent.
      if (!bytes.empty()) ThrowIfInterrupted();
      continue;
    }
    if (errno == EINTR) {
      // Ctrl-C while a reader holds the pipe full must still end the run.
      ThrowIfInterrupted();
      continue;
    }
    if (errno == EPIPE) return StdoutFault{true, ""};
    return StdoutFault{false, std::strerror(errno)};
  }
  return std::nullopt;
}

StdoutWriter& ProcessStdout() {
  static StdoutWriter writer(
      StdoutWriter::Mode{.line_buffered = StdoutIsTerminal()},
      StdoutCalls{WriteAll, nullptr});
  return writer;
}

}  // namespace

LocaleCharset ProcessLocaleCharset() {
  // Only the character type: numbers stay in the C locale.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr ? CharsetOfCodeset(codeset)
                            : LocaleCharset::kOther;
}

ConsoleEncoding SetUpStdout(ConsoleEncoding setting) {
  if (setting != ConsoleEncoding::kAuto) return setting;
  // A locale with no codeset of its own (C, in a container) almost always
  // sits on a UTF-8 terminal.
  return ProcessLocaleCharset() == LocaleCharset::kShiftJis
             ? ConsoleEncoding::kShiftJis
             : ConsoleEncoding::kUtf8;
}

ConsoleEncoding SetUpStderr(ConsoleEncoding setting) {
  return SetUpStdout(setting);
}

Console::Sink StderrSink() {
  return [](std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  };
}

Console::Sink StdoutSink() {
  return [](std::string_view bytes) { ProcessStdout().Write(bytes); };
}

void FlushStdout() { ProcessStdout().Flush(); }

void FlushStdoutAtEnd() { ProcessStdout().FlushAtEnd(); }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StderrIsTerminal() {
  if (isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

int StderrColumns() {
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int StdoutColumns() {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PrepareForClosedStdout() { std::signal(SIGPIPE, SIG_IGN); }

void EndForClosedStdout() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  std::raise(SIGPIPE);
}

}  // namespace toshokan

#ifndef TOSHOKAN_BASE_CONSOLE_H_
#define TOSHOKAN_BASE_CONSOLE_H_

#include <functional>
#include <string>
#include <string_view>


namespace toshokan {

/// What the console's bytes are: kAuto is resolved once at start.
enum class ConsoleEncoding { kAuto, kShiftJis, kUtf8 };

/// The one place that writes to stdout. The program's own messages are
/// ASCII and pass through; text that came from the service is Shift_JIS
/// and is converted to UTF-8 when the console is UTF-8.
class Console {
 public:
  using Sink = std::function<void(std::string_view bytes)>;
  /// Turns the service's Shift_JIS text into UTF-8. The console sits below
  /// the converter, so the run hands it in.
  using Utf8Decoder = std::string (*)(std::string_view sjis);

  /// `encoding` is kShiftJis or kUtf8 (resolve kAuto first).
  Console(ConsoleEncoding encoding, Sink sink, Utf8Decoder to_utf8);

  /// A fixed ASCII message of the program's own.
  void Print(std::string_view ascii);
  /// Shift_JIS text from the service.
  void PrintServiceText(std::string_view sjis);
  /// Lets what was printed out now, before a long wait: a script reading the
  /// lines as they come should not wait for the end of the run.
  void Flush();

 private:
  ConsoleEncoding encoding_;
  Sink sink_;
  Utf8Decoder to_utf8_;
};

/// kAuto becomes kUtf8 when the console is UTF-8 (POSIX: the locale's
/// codeset; Windows: console output code page 65001), else kShiftJis.
ConsoleEncoding ResolveConsoleEncoding(ConsoleEncoding setting);

/// A sink writing to the process's stdout.
Console::Sink StdoutSink();

/// True when stderr is a terminal (for the progress line).
bool StderrIsTerminal();

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_CONSOLE_H_

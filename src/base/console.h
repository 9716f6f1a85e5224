#ifndef TOSHOKAN_BASE_CONSOLE_H_
#define TOSHOKAN_BASE_CONSOLE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>


namespace toshokan {

/// What the console's bytes are: kAuto is resolved once at start.
enum class ConsoleEncoding { kAuto, kShiftJis, kUtf8 };

/// The exit status of a run whose stdout is a pipe nobody reads any more:
/// 128 + SIGPIPE, what a shell shows for a command that pipe killed.
inline constexpr int kExitStdoutClosed = 141;

/// The one place that writes the run's lines. The program's own messages
/// are ASCII and pass through; text that came from the service is Shift_JIS
/// and is converted to UTF-8 when the console is UTF-8.
class Console {
 public:
  using Sink = std::function<void(std::string_view bytes)>;
  /// Turns the service's Shift_JIS text into UTF-8. The console sits below
  /// the converter, so the run hands it in.
  using Utf8Decoder = std::string (*)(std::string_view sjis);

  /// `encoding` is kShiftJis or kUtf8 (resolve kAuto first). On a
  /// `terminal` the control characters of the output are shown as '?', so
  /// that a service's text cannot drive the terminal. `flush` lets what the
  /// sink holds out.
  Console(ConsoleEncoding encoding, Sink sink, Utf8Decoder to_utf8,
          bool terminal = false, std::function<void()> flush = {});

  /// A fixed ASCII message of the program's own.
  void Print(std::string_view ascii);
  /// Shift_JIS text from the service.
  void PrintServiceText(std::string_view sjis);
  /// Lets what was printed out now, before a long wait: a script reading the
  /// lines as they come should not wait for the end of the run.
  void Flush();
  /// Call before each stderr line: on a terminal whose last line is still
  /// open (the usage hint has no line end), ends it and lets it out, so
  /// that no message runs into it. Redirected output keeps its bytes.
  void EndLineBeforeMessage();

  ConsoleEncoding encoding() const { return encoding_; }
  /// Whether a person's terminal shows the lines (not a file or a pipe).
  bool terminal() const { return terminal_; }

  /// Whether the report colours its status words (decided once by the run).
  bool colour() const { return colour_; }
  void set_colour(bool colour) { colour_ = colour; }
  /// A terminal control sequence of the program's own (a colour), passed on
  /// as it is, where service text would have its controls masked.
  void PrintControl(std::string_view ascii);

 private:
  void Emit(std::string_view text);

  ConsoleEncoding encoding_;
  Sink sink_;
  Utf8Decoder to_utf8_;
  bool terminal_;
  std::function<void()> flush_;
  // A CR at the end of the last text: shown only if an LF follows.
  bool cr_pending_ = false;
  // The last byte written was not a line end.
  bool line_open_ = false;
  bool colour_ = false;
};

/// `text` as a terminal may show it: every C0 control but TAB, LF and a CR
/// directly before an LF, DEL and (in UTF-8) every C1 control become '?'.
/// Shift_JIS needs no more care than ASCII: no control byte is ever the
/// second byte of a character.
std::string MaskControls(std::string_view text, ConsoleEncoding encoding);

/// The character set a locale's codeset names.
enum class LocaleCharset { kOther, kUtf8, kEucJp, kShiftJis };

/// `codeset` as nl_langinfo(CODESET) gives it ("UTF-8", "eucJP",
/// "SHIFT_JIS", "ANSI_X3.4-1968"...), in any case, with or without '-'/'_'.
LocaleCharset CharsetOfCodeset(std::string_view codeset);

/// The character set of the process's text: POSIX the LC_CTYPE locale of
/// the environment (set once, numbers stay in the C locale), Windows the
/// ANSI code page.
LocaleCharset ProcessLocaleCharset();

/// How one write to stdout went wrong.
struct StdoutFault {
  bool closed_pipe = false;  // the reading end is gone
  std::string cause;         // for a person, when not a closed pipe
};

/// The calls that reach the system below stdout, one set per platform;
/// tests hand in their own. Each writes all it is given, or says why not.
struct StdoutCalls {
  std::function<std::optional<StdoutFault>(std::string_view bytes)> write_bytes;
  /// Windows consoles only: one line, in UTF-16.
  std::function<std::optional<StdoutFault>(std::u16string_view line)>
      write_console;
};

/// The process's stdout as the run writes it. A failed write throws:
/// RunError(kExitStdoutClosed) with no message for a closed pipe, else
/// RunError(kExitLocalFile) naming the cause. After a failure it writes
/// nothing more, so the run's unwinding cannot fail a second time. Once the
/// run has been told to end (a signal, Ctrl-C) no write starts but the
/// last one, FlushAtEnd(): a signal that came just before a write to a pipe
/// its reader holds full would not cut that write short.
class StdoutWriter {
 public:
  struct Mode {
    /// A console that takes UTF-16: the text is UTF-8, and each whole line
    /// goes out in one call of its own, never byte by byte.
    bool console_lines = false;
    /// LF becomes CR LF, as the Windows C runtime's text mode writes it.
    bool crlf = false;
    /// A person watches: bytes go out at each line end, not by the block.
    bool line_buffered = false;
  };

  StdoutWriter(Mode mode, StdoutCalls calls);
  ~StdoutWriter();  // what is left goes out, failures unseen

  void set_mode(Mode mode) { mode_ = mode; }
  const Mode& mode() const { return mode_; }

  void Write(std::string_view text);
  void Flush();
  /// Lets out what is left once the run has ended, whatever ended it.
  void FlushAtEnd();

 private:
  void WriteOut(bool whole);
  void Check(const std::optional<StdoutFault>& fault);

  Mode mode_;
  StdoutCalls calls_;
  std::string pending_;
  bool failed_ = false;
  bool ending_ = false;
};

/// Sets the process's stdout up for the console encoding setting and says
/// which bytes the console is to hand it. POSIX: kAuto is Shift_JIS when
/// the locale's codeset is Shift_JIS, UTF-8 otherwise. Windows: kAuto on a
/// console is UTF-8 that goes out as UTF-16 lines, which every code page
/// shows; redirected, UTF-8 when the console output code page is 65001,
/// else Shift_JIS. A forced encoding is written as bytes.
ConsoleEncoding SetUpStdout(ConsoleEncoding setting);

/// A sink writing to the process's stdout.
Console::Sink StdoutSink();

/// Sets the process's stderr up for the console encoding setting and says
/// which bytes its lines are to be handed in, by the rule of SetUpStdout: a
/// Windows console (kAuto) takes UTF-8 and shows it as UTF-16 lines.
ConsoleEncoding SetUpStderr(ConsoleEncoding setting);

/// A sink writing whole lines to the process's stderr as SetUpStderr chose.
Console::Sink StderrSink();

/// Lets out what the process's stdout holds; throws as StdoutWriter does.
void FlushStdout();

/// The same once the run has ended, even by a signal: its last lines go
/// out (StdoutWriter::FlushAtEnd).
void FlushStdoutAtEnd();

/// True when stdout is a terminal (Windows: a console).
bool StdoutIsTerminal();

/// True when the progress line may be drawn on stderr: a terminal whose
/// TERM is not "dumb" (Windows: a console).
bool StderrIsTerminal();

/// The width of the terminal stderr shows on, in columns; 0 when unknown.
int StderrColumns();

/// The width of the terminal stdout shows on, in columns; 0 when unknown or
/// not a terminal.
int StdoutColumns();

/// For the whole run, a write to a closed pipe fails (and the run ends)
/// instead of killing the process with its temporaries still open.
void PrepareForClosedStdout();

/// Ends the process the way a closed pipe ends a command (POSIX: by
/// SIGPIPE, after the clean-up). Returns only where there is no such signal.
void EndForClosedStdout();

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_CONSOLE_H_

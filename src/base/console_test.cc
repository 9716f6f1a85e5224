/*
 * Checks the masking and line tracking of Console, the codeset names and the buffering of
 * StdoutWriter, all without touching the real stdout. The Console tests collect what reaches the
 * sink in a string. The writer tests put FakeStdout below the writer and compare the list of calls
 * it received, so they pin down where the output is cut as well as its bytes. Faults and
 * interruptions are switched on between two calls to show which call meets them.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

// Stands in for the converter: the tests' service text is ASCII or already
// the bytes wanted.
std::string SameBytes(std::string_view text) { return std::string(text); }

// Each text and its "\n" are printed by separate calls, so a CR at the end of a text has to be
// remembered from one call to the next. The same input goes through a redirected console, which
// must change nothing.
TEST(ConsoleTest, TerminalShowsControlCharactersAsQuestionMarks) {
  const struct {
    const char* name;
    ConsoleEncoding encoding;
    // The text with an embedded NUL is built with its length, 8, because a plain literal would end
    // at the NUL. The C1 literal is split before "2J" so that the hex escape does not take in the
    // 2.
    std::vector<std::string> service_texts;  // each followed by "\n"
    std::string terminal;
  } cases[] = {
      {"title and clear-screen sequences", ConsoleEncoding::kShiftJis,
       {"a\x1b]2;owned\x07z", "\x1b[2Jb"},
       "a?]2;owned?z\n?[2Jb\n"},
      {"tab stays, other C0 and DEL go", ConsoleEncoding::kShiftJis,
       {std::string("a\tb\0c\x01\x1f\x7f", 8)},
       "a\tb?c???\n"},
      {"CR before the program's LF stays, any other CR goes",
       ConsoleEncoding::kShiftJis,
       {"x\r", "a\rb", "c\r\r"},
       "x\r\na?b\nc?\r\n"},
      {"C1 controls in UTF-8", ConsoleEncoding::kUtf8,
       {"\xc2\x9b" "2J", "\xc2\x80\xc2\x9f\xc2\xa0\xc2\xa9"},
       "?2J\n??\xc2\xa0\xc2\xa9\n"},
      {"Shift_JIS kanji whose second byte looks like C1 or '@'",
       ConsoleEncoding::kShiftJis,
       {"\x93\x8c\x8b\x9e\x83\x40\x81\x9b"},
       "\x93\x8c\x8b\x9e\x83\x40\x81\x9b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string terminal_out, redirected_out;
    Console terminal(c.encoding, [&](std::string_view s) { terminal_out += s; },
                     SameBytes, /*terminal=*/true);
    Console redirected(c.encoding,
                       [&](std::string_view s) { redirected_out += s; },
                       SameBytes, /*terminal=*/false);
    std::string exact;
    for (const std::string& text : c.service_texts) {
      for (Console* console : {&terminal, &redirected}) {
        console->PrintServiceText(text);
        console->Print("\n");
      }
      exact += text + "\n";
    }
    EXPECT_EQ(terminal_out, c.terminal);
    // Not a terminal: the bytes exactly as they came.
    EXPECT_EQ(redirected_out, exact);
  }
}

// The text is already in `out` through Print; Flush adds no bytes and just calls the function
// handed in.
TEST(ConsoleTest, FlushReachesTheSinkOwner) {
  int flushes = 0;
  std::string out;
  Console console(ConsoleEncoding::kShiftJis,
                  [&](std::string_view s) { out += s; }, SameBytes, false,
                  [&] { ++flushes; });
  console.Print("isbn,word,geo,systemid");
  console.Flush();
  EXPECT_EQ(out, "isbn,word,geo,systemid");
  EXPECT_EQ(flushes, 1);
}

// A message on a shared terminal starts a line of its own; a redirected
// stdout gets no byte it was not given.
TEST(ConsoleTest, AnOpenLineIsEndedBeforeAMessageOnATerminalOnly) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    int flushes = 0;
    std::string out;
    Console console(ConsoleEncoding::kUtf8,
                    [&](std::string_view s) { out += s; }, SameBytes, terminal,
                    [&] { ++flushes; });
    // line_open_ starts out false, so this adds no empty line at the top.
    console.EndLineBeforeMessage();  // nothing written yet
    console.Print("isbn,word,geo,systemid");
    console.EndLineBeforeMessage();
    // The call before sent its LF through Emit, which marked the line as closed.
    console.EndLineBeforeMessage();  // ended already
    console.Print("continue:0\n");
    console.EndLineBeforeMessage();
    console.PrintServiceText("a : b\r");  // the CR waits for what follows
    // On the terminal the LF added here joins the held CR, so the line ends in "\r\n" and the CR
    // is not shown as '?'.
    console.EndLineBeforeMessage();
    EXPECT_EQ(out, terminal ? "isbn,word,geo,systemid\ncontinue:0\na : b\r\n"
                            : "isbn,word,geo,systemidcontinue:0\na : b\r");
    // Of the five calls, two find an open line: the one after the usage hint and the one after the
    // held CR. The other three neither write nor flush.
    EXPECT_EQ(flushes, terminal ? 2 : 0);
  }
}

// Names must match in full once normalised: "WINDOWS-31J" becomes "WINDOWS31J" and is known, while
// "EUC-KR" becomes "EUCKR" and falls to kOther although it shares its start with "EUCJP".
TEST(ConsoleTest, CodesetNames) {
  const struct {
    const char* codeset;
    LocaleCharset charset;
  } cases[] = {
      {"UTF-8", LocaleCharset::kUtf8},
      {"utf8", LocaleCharset::kUtf8},
      {"EUC-JP", LocaleCharset::kEucJp},
      {"eucJP", LocaleCharset::kEucJp},
      {"SHIFT_JIS", LocaleCharset::kShiftJis},
      {"SJIS", LocaleCharset::kShiftJis},
      {"CP932", LocaleCharset::kShiftJis},
      {"WINDOWS-31J", LocaleCharset::kShiftJis},
      {"ANSI_X3.4-1968", LocaleCharset::kOther},
      {"ISO-8859-1", LocaleCharset::kOther},
      {"EUC-KR", LocaleCharset::kOther},
      {"", LocaleCharset::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetOfCodeset(c.codeset), c.charset) << c.codeset;
  }
}

// The system below the writer: what each call was handed, and the fault the
// next byte write is to meet.
struct FakeStdout {
  std::vector<std::string> byte_writes;
  std::vector<std::u16string> console_writes;
  // While this is set, both calls return it and record nothing; it stays until the test resets it.
  std::optional<StdoutFault> fault;

  // The lambdas hold `this`, so the FakeStdout must outlive the writer, whose destructor may still
  // write. The tests declare it first for that reason.
  StdoutCalls Calls() {
    return {[this](std::string_view bytes) -> std::optional<StdoutFault> {
              if (fault) return fault;
              byte_writes.emplace_back(bytes);
              return std::nullopt;
            },
            [this](std::u16string_view line) -> std::optional<StdoutFault> {
              if (fault) return fault;
              console_writes.emplace_back(line);
              return std::nullopt;
            }};
  }
};

// The run prints a line in pieces: program text, service text, line end.
void PrintReportPieces(StdoutWriter& writer) {
  // The last two pieces have no LF, which leaves an open line for the tests to flush.
  for (std::string_view piece :
       {"isbn,word,geo,systemid", "continue:0\n", "systemid=\"Tokyo\"", "\n",
        "\xe6\xa2\x85\xe4\xb8\x98", " : ", "\xe8\xb2\xb8\xe5\x87\xba\n",
        "\xf0\xa0\xae\xb7", " : "}) {
    writer.Write(piece);
  }
}

TEST(StdoutWriterTest, ConsoleGetsWholeLinesInUtf16) {
  FakeStdout system;
  StdoutWriter writer({.console_lines = true}, system.Calls());
  PrintReportPieces(writer);
  // The first piece has no LF, so it waits and goes out in one call with "continue:0\n".
  EXPECT_EQ(system.console_writes,
            (std::vector<std::u16string>{u"isbn,word,geo,systemidcontinue:0\n",
                                         u"systemid=\"Tokyo\"\n",
                                         u"梅丘 : 貸出\n"}));
  // A flush (before a wait) lets out the line begun so far.
  writer.Flush();
  // The first character lies outside the Basic Multilingual Plane, so its four UTF-8 bytes must
  // arrive as a surrogate pair.
  EXPECT_EQ(system.console_writes.back(), u"𠮷 : ");
  EXPECT_TRUE(system.byte_writes.empty());
}

TEST(StdoutWriterTest, RedirectedGetsBytesWithCrLfAtEachFlush) {
  FakeStdout system;
  StdoutWriter writer({.crlf = true}, system.Calls());
  PrintReportPieces(writer);
  // Line ends do not trigger a write in this mode, and the pieces are far below kBlockSize.
  EXPECT_TRUE(system.byte_writes.empty());  // held until the flush
  writer.Flush();
  EXPECT_EQ(system.byte_writes,
            (std::vector<std::string>{
                "isbn,word,geo,systemidcontinue:0\r\nsystemid=\"Tokyo\"\r\n"
                "\xe6\xa2\x85\xe4\xb8\x98 : \xe8\xb2\xb8\xe5\x87\xba\r\n"
                "\xf0\xa0\xae\xb7 : "}));
}

TEST(StdoutWriterTest, TerminalGetsBytesAtEachLineEnd) {
  FakeStdout system;
  StdoutWriter writer({.line_buffered = true}, system.Calls());
  // The write is cut after the last LF; "ur_" stays in pending_ and goes out with the rest of its
  // line.
  writer.Write("continue:1\nur_");
  writer.Write("num:2\n");
  EXPECT_EQ(system.byte_writes,
            (std::vector<std::string>{"continue:1\n", "ur_num:2\n"}));
}

TEST(StdoutWriterTest, FailedWriteThrowsOnceThenWritesNothing) {
  const struct {
    bool closed_pipe;
    const char* cause;
    int status;
    const char* message;
  } cases[] = {
      {true, "", kExitStdoutClosed, ""},
      {false, "No space left on device", kExitLocalFile,
       "cannot write to standard output: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeStdout system;
    // With every mode flag off, the short line is held, so the fault set below is met by Flush and
    // not by Write.
    StdoutWriter writer({}, system.Calls());
    writer.Write("continue:1\n");
    system.fault = StdoutFault{c.closed_pipe, c.cause};
    try {
      writer.Flush();
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), c.status);
      EXPECT_STREQ(error.what(), c.message);
    }
    // With the fault gone, the fake would record a write again. The empty list at the end
    // therefore shows that the writer itself stays silent.
    system.fault.reset();
    writer.Write("more\n");
    EXPECT_NO_THROW(writer.Flush());
    EXPECT_TRUE(system.byte_writes.empty());
  }
}

// A signal that came just before a write cannot cut that write short once
// it blocks (a pipe held full): no write starts after it, whole bytes or
// console lines, until the run has ended and lets its last lines out.
TEST(StdoutWriterTest, NoWriteStartsOnceTheRunIsToldToEndButTheLast) {
  for (const bool console_lines : {false, true}) {
    SCOPED_TRACE(console_lines);
    FakeStdout system;
    StdoutWriter writer({.console_lines = console_lines, .line_buffered = true},
                        system.Calls());
    writer.Write("continue:1\n");
    SetInterruptStatusForTesting(143);
    try {
      // The LF makes Write try to send at once, and the interruption is seen before the fake is
      // called, so this line is missing from the lists below.
      writer.Write("ur_num:2\n");
      ADD_FAILURE() << "written";
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), 143);
    }
    // The first writer has failed and would write nothing more, so a fresh one on the same fake
    // shows the final flush.
    StdoutWriter last({.console_lines = console_lines}, system.Calls());
    last.Write("isbn,word,geo,systemid");
    EXPECT_NO_THROW(last.FlushAtEnd());
    // The interrupt status is shared beyond this test's objects; left set, it would stop the first
    // write of the next round.
    SetInterruptStatusForTesting(0);
    if (console_lines) {
      EXPECT_EQ(system.console_writes,
                (std::vector<std::u16string>{u"continue:1\n", u"isbn,word,geo,systemid"}));
    } else {
      EXPECT_EQ(system.byte_writes,
                (std::vector<std::string>{"continue:1\n", "isbn,word,geo,systemid"}));
    }
  }
}

}  // namespace
}  // namespace toshokan

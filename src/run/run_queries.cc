#include "run/run_queries.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "report/availability_report.h"
#include "report/json_report.h"
#include "retrieval/scan/convert_and_scan.h"
#include "retrieval/http/client_message.h"
#include "retrieval/http/fetch_response.h"
#include "run/check_phase.h"
#include "cli/colour_choice.h"
#include "cli/command_line.h"
#include "cli/help_text.h"
#include "cli/isbn_check.h"
#include "cli/options.h"
#include "cli/point_check.h"
#include "run/progress_line.h"
#include "cli/reading_list.h"
#include "retrieval/scan/run_context.h"
#include "run/run_findings.h"
#include "run/unchecked_systems.h"
#include "run/watch.h"
#include "run/systems_run.h"
#include "version.h"

namespace toshokan {
namespace {

HttpClientOptions ClientOptions(const Settings& settings) {
  HttpClientOptions options;
  options.connect_timeout_s = settings.connect_timeout_s;
  options.stall_timeout_s = settings.stall_timeout_s;
  options.ca_bundle = settings.ca_bundle;
  options.ca_directory = settings.ca_directory;
  return options;
}

// The one line of an exception other than RunError.
std::string InternalErrorLine(const std::exception_ptr& thrown) {
  std::string what = "an exception of unknown type";
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& error) {
    what = PrintableText(error.what());
  } catch (...) {
  }
  return "toshokan: internal error: " + what + "\n";
}

int Run(int argc, const char* const* argv, RunSeams& seams,
        std::optional<Console>& console_slot) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (argument == "--help" || argument == "-h") {
      seams.out(HelpText());
      seams.flush_out();
      return kExitOk;
    }
    if (argument == "--version") {
      seams.out("toshokan " TOSHOKAN_VERSION "\n");
      seams.flush_out();
      return kExitOk;
    }
  }

  RunOptions options = TakeRunOptions(argc, argv);
  Settings settings = LoadSettings(seams.env);
  const ConsoleEncoding encoding = SetUpStdout(settings.console_encoding);
  // Under --json, --brief and --systems the console's lines go nowhere: what
  // they print instead comes at the end, so a failed run leaves stdout empty.
  const bool own_output = options.json || options.brief || options.systems;
  Console& console = console_slot.emplace(
      encoding,
      own_output ? Console::Sink([](std::string_view) {}) : seams.out,
      Cp932ToUtf8, seams.out_is_terminal, seams.flush_out);
  Console report(encoding, seams.out, Cp932ToUtf8, seams.out_is_terminal,
                 seams.flush_out);
  const bool colour = !options.json && !options.systems &&
                      ColourStatusWords(options.color, seams.env,
                                        seams.out_is_terminal,
                                        seams.switch_on_colour);
  console.set_colour(colour);
  report.set_colour(colour);
  // The JSON documents escape what a terminal would obey; redirected, their
  // bytes are the service's.
  const Console::Sink json_out =
      seams.out_is_terminal ? EscapingC1Controls(seams.out) : seams.out;
  SleepWaiter sleep_waiter;

  RunContext run;
  run.service = {settings.base_url, settings.appkey};
  run.poll_interval_ms = settings.poll_interval_ms;
  run.check_timeout_s = settings.check_timeout_s;
  run.max_answer_bytes = static_cast<std::uint64_t>(settings.max_answer_mb) << 20;
  run.console = &console;
  run.waiter = seams.waiter ? seams.waiter : &sleep_waiter;

  for (const std::string& warning :
       ParseCommandLine(options.argc(), options.argv(), run.query, console,
                        seams.argument_encoding)) {
    seams.err("toshokan: " + warning + "\n");
  }
  for (const std::string& warning : CheckDigitWarnings(run.query.isbn)) {
    seams.err("toshokan: " + warning + "\n");
  }
  if (auto w = SwappedPointWarning(run.query.geocode)) seams.err("toshokan: " + *w + "\n");
  if (options.systems) {
    return RunSystems(
        options, run, seams.table,
        [&] { return seams.open_session(ClientOptions(settings)); },
        json_out, report);
  }
  std::optional<std::vector<std::string>> books;
  if (options.isbn_file) {
    books = LoadReadingList(*options.isbn_file, run.query.isbn, seams.err);
    // Until the books are split into checks, the check request must have
    // room for the longest of them: that is what --near's systems may fill.
    run.query.isbn = *std::max_element(
        books->begin(), books->end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  }
  RunFindings findings(options, seams.err);

  // Every address must fit before the first request is sent.
  std::size_t rows = CountEndpointRows(seams.table);
  const bool watching = options.watch_minutes != 0 && rows > kCheckRow;
  {
    QuerySettings trial = run.query;
    findings.PrepareTrial(trial);
    for (std::size_t i = 0; i < rows; ++i) {
      BuildRequestAddress(i, trial, run.service, seams.table);
    }
  }

  CheckPhaseSeams check_seams;
  check_seams.progress_on_stderr = seams.progress_on_stderr;
  check_seams.err = seams.err;
  check_seams.stderr_columns = seams.stderr_columns;
  // What the checks stored; the summary reads their files.
  CheckRound checks;
  {
    std::unique_ptr<HttpSession> session =
        seams.open_session(ClientOptions(settings));
    run.session = session.get();
    session->retry = {settings.retries, settings.retry_delay_ms, run.waiter, seams.err};
    session->retry.time_limit_s = settings.check_timeout_s;
    // The check row: every check of the books, polled together until each
    // is complete.
    auto check_round = [&] {
      const CheckPlan plan =
          books ? SplitIntoChecks(*books, run.query, run.service, seams.table)
                : SingleCheck(run.query);
      checks = RunCheckPhase(plan, run, check_seams, seams.table);
      run.query.session = checks.checks.front().session;
      for (const StoredCheck& check : checks.checks) {
        WarnOfSystemsNotChecked(check.xml_file, seams.err);
      }
      findings.AfterChecks(checks);
    };
    auto ask_row = [&](std::size_t i) {
      if (i == kCheckRow) {
        check_round();
        return;
      }
      std::string address =
          BuildRequestAddress(i, run.query, run.service, seams.table);
      ResponseStream response = FetchResponse(
          *run.session, address, seams.table[i].xml_file, run.max_answer_bytes);
      ConvertAndScan(std::move(response), i, RequestKind::kFirst, run.query,
                     console, seams.table);
      findings.AfterRow(i, run.query, run.service, seams.table);
    };
    if (!watching) {
      for (std::size_t i = 0; i < rows; ++i) ask_row(i);
    } else {
      // --watch: the rows before the check are asked until they have
      // answered once; then each round asks the check anew, from the query
      // as it stood before the first check request (building that request
      // extends the ISBN list).
      std::size_t asked = 0;
      std::optional<QuerySettings> check_query;
      ProgressLine watch_progress(seams.progress_on_stderr, seams.err,
                                  seams.stderr_columns);
      WatchSeams watch;
      watch.check_round = [&] {
        for (; asked < kCheckRow; ++asked) ask_row(asked);
        if (check_query) {
          run.query = *check_query;
        } else {
          check_query = run.query;
        }
        findings.StartCheck();
        check_round();
        std::vector<std::string> files;
        for (const StoredCheck& check : checks.checks) {
          files.push_back(check.xml_file);
        }
        return files;
      };
      watch.waiter = run.waiter;
      watch.flush = [&] { console.Flush(); };
      watch.err = seams.err;
      watch.progress = &watch_progress;
      if (options.json) {
        watch.round_done = [&] {
          JsonLineFilter line(json_out);
          findings.WriteDocument(run.query, [&line](std::string_view piece) {
            line.Feed(piece);
          });
          line.Finish();
        };
      } else {
        watch.change_line = [&](std::string_view line) {
          PrintUtf8Text(own_output ? report : console, line);
        };
      }
      if (seams.out_is_terminal) watch.bell = [&] { seams.out("\a"); };
      WatchUntilAvailable(settings.watch_interval_s != 0
                              ? settings.watch_interval_s
                              : options.watch_minutes * 60L,
                          watch);
    }
  }

  if (options.json) {
    // Under --watch every round's document is out already.
    if (!watching) findings.WriteDocument(run.query, json_out);
  } else if (options.brief) {
    findings.PrintBrief(run.query, report);
  } else {
    if (checks.checks.empty()) PrintAvailabilityReport(console);
    for (const StoredCheck& check : checks.checks) {
      PrintAvailabilityReport(console, check.text_file);
    }
  }
  console.Flush();  // the output is only out once this succeeds
  return kExitOk;
}

}  // namespace

int RunQueries(int argc, const char* const* argv, RunSeams& seams) {
  if (!seams.err) {
    seams.err = [](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
    };
  }
  // The console outlives the run: every stderr line, the last error's too,
  // first ends a line the console left open on a shared terminal.
  std::optional<Console> console;
  RunSeams run_seams = seams;
  run_seams.err = [&console, &seams](std::string_view line) {
    if (console) console->EndLineBeforeMessage();
    seams.err(line);
  };
  // What the run cannot go on from, a RunError aside (no memory, no thread,
  // a fault of the program's own), still ends it with one line and its
  // temporaries removed, not by std::terminate.
  std::string internal_error;
  try {
    const int status = Run(argc, argv, run_seams, console);
    // A signal that came just before the last write did not cut it short
    // (a pipe held full, a Windows console): the run still ends as told.
    ThrowIfInterrupted();
    return status;
  } catch (const RunError& error) {
    // What was printed goes out before the error line; a stdout that has
    // failed writes nothing more.
    try {
      seams.flush_out_at_end();
    } catch (const RunError&) {
    }
    // A closed pipe ends the run quietly, as it ends other commands.
    if (error.status() == kExitStdoutClosed) return error.status();
    try {
      if (console) console->EndLineBeforeMessage();
    } catch (const RunError&) {
    }
    seams.err(std::string("toshokan: ") + error.what() + "\n");
    return error.status();
  } catch (...) {
    internal_error = InternalErrorLine(std::current_exception());
  }
  try {
    seams.flush_out_at_end();
  } catch (...) {
  }
  try {
    if (console) console->EndLineBeforeMessage();
  } catch (...) {
  }
  seams.err(internal_error);
  return kExitInternal;
}

int RunQueries(int argc, const char* const* argv) {
  InstallInterruptHandler();
  PrepareForClosedStdout();
  SystemCommandLine line;
  std::vector<const char*> arguments;
  try {
    line = ReadSystemCommandLine(argc, argv);
    for (const std::string& argument : line.arguments) {
      arguments.push_back(argument.c_str());
    }
    arguments.push_back(nullptr);
  } catch (...) {
    // Nothing is open yet: no more than the line is owed.
    const std::string message = InternalErrorLine(std::current_exception());
    std::fwrite(message.data(), 1, message.size(), stderr);
    NoteRunEnded(kExitInternal);
    return kExitInternal;
  }
  RunSeams seams;
  seams.out_is_terminal = StdoutIsTerminal();
  seams.progress_on_stderr = StderrIsTerminal();
  seams.stderr_columns = StderrColumns;
  seams.argument_encoding = line.encoding;
  int status = RunQueries(static_cast<int>(line.arguments.size()),
                          arguments.data(), seams);
  NoteRunEnded(status);
  // Everything is cleaned up by now: end as a closed pipe ends a command.
  if (status == kExitStdoutClosed) EndForClosedStdout();
  return status;
}

}  // namespace toshokan

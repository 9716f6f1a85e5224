#include "run/run_queries.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "report/availability_report.h"
#include "retrieval/scan/convert_and_scan.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/scan/poll_check_session.h"
#include "run/colour_choice.h"
#include "run/command_line.h"
#include "run/help_text.h"
#include "run/isbn_check.h"
#include "run/options.h"
#include "run/progress_line.h"
#include "run/run_context.h"
#include "run/run_findings.h"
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

int Run(int argc, const char* const* argv, RunSeams& seams) {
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
  Console console(encoding,
                  own_output ? Console::Sink([](std::string_view) {})
                             : seams.out,
                  Cp932ToUtf8, seams.out_is_terminal, seams.flush_out);
  Console report(encoding, seams.out, Cp932ToUtf8, seams.out_is_terminal,
                 seams.flush_out);
  const bool colour = !options.json && !options.systems &&
                      ColourStatusWords(options.color, seams.env,
                                        seams.out_is_terminal,
                                        seams.switch_on_colour);
  console.set_colour(colour);
  report.set_colour(colour);
  SleepWaiter sleep_waiter;

  RunContext run;
  run.service = {settings.base_url, settings.appkey};
  run.poll_interval_ms = settings.poll_interval_ms;
  run.max_answer_bytes = static_cast<std::uint64_t>(settings.max_answer_mb) << 20;
  run.console = &console;
  run.waiter = seams.waiter ? seams.waiter : &sleep_waiter;

  ParseCommandLine(options.argc(), options.argv(), run.query, console,
                   seams.argument_encoding);
  for (const std::string& warning : CheckDigitWarnings(run.query.isbn)) {
    seams.err("toshokan: " + warning + "\n");
  }
  if (options.systems) {
    return RunSystems(
        options, run, seams.table,
        [&] { return seams.open_session(ClientOptions(settings)); },
        seams.out, report);
  }
  RunFindings findings(options, seams.err);

  // Every address must fit before the first request is sent.
  std::size_t rows = CountEndpointRows(seams.table);
  {
    QuerySettings trial = run.query;
    findings.PrepareTrial(trial);
    for (std::size_t i = 0; i < rows; ++i) {
      BuildRequestAddress(i, trial, run.service, seams.table);
    }
  }

  {
    std::unique_ptr<HttpSession> session =
        seams.open_session(ClientOptions(settings));
    run.session = session.get();
    for (std::size_t i = 0; i < rows; ++i) {
      std::string address =
          BuildRequestAddress(i, run.query, run.service, seams.table);
      ResponseStream response = FetchResponse(
          *run.session, address, seams.table[i].xml_file, run.max_answer_bytes);
      int continue_value = ConvertAndScan(std::move(response), i,
                                          RequestKind::kFirst, run.query,
                                          console, seams.table);
      if (i == kCheckRow && continue_value != 0) {
        ProgressLine progress(seams.progress_on_stderr, seams.err,
                              seams.stderr_columns);
        ProgressWaiter progress_waiter(*run.waiter, progress);
        Waiter* plain_waiter = run.waiter;
        if (seams.progress_on_stderr) run.waiter = &progress_waiter;
        while (continue_value != 0) {
          progress.Show();
          continue_value = PollCheckSession(i, run);
          progress.CountPoll();
          findings.CountPoll();
        }
        run.waiter = plain_waiter;
      }
      findings.AfterRow(i, run.query, run.service, seams.table);
    }
  }

  if (options.json) {
    findings.WriteDocument(run.query, seams.out);
  } else if (options.brief) {
    findings.PrintBrief(run.query, report);
  } else {
    PrintAvailabilityReport(console);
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
  try {
    return Run(argc, argv, seams);
  } catch (const RunError& error) {
    // What was printed goes out before the error line; a stdout that has
    // failed writes nothing more.
    try {
      seams.flush_out();
    } catch (const RunError&) {
    }
    // A closed pipe ends the run quietly, as it ends other commands.
    if (error.status() == kExitStdoutClosed) return error.status();
    // The usage hint ends without a line end; keep the error on a line of
    // its own on a shared terminal.
    seams.err(std::string("toshokan: ") + error.what() + "\n");
    return error.status();
  } catch (const std::bad_alloc&) {
    seams.err("toshokan: out of memory\n");
    return kExitService;
  }
}

int RunQueries(int argc, const char* const* argv) {
  InstallInterruptHandler();
  PrepareForClosedStdout();
  SystemCommandLine line = ReadSystemCommandLine(argc, argv);
  std::vector<const char*> arguments;
  for (const std::string& argument : line.arguments) {
    arguments.push_back(argument.c_str());
  }
  arguments.push_back(nullptr);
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

#include "run/run_queries.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "base/interrupt.h"
#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "report/availability_report.h"
#include "retrieval/convert_and_scan.h"
#include "retrieval/fetch_response.h"
#include "retrieval/poll_check_session.h"
#include "run/command_line.h"
#include "run/help_text.h"
#include "run/run_context.h"
#include "version.h"

namespace toshokan {
namespace {

// The poll progress line on stderr, redrawn in place and erased at the end.
class ProgressLine {
 public:
  ProgressLine(bool enabled, const std::function<void(std::string_view)>& err)
      : enabled_(enabled), err_(err),
        start_(std::chrono::steady_clock::now()) {}
  ~ProgressLine() { Clear(); }

  void CountPoll() { ++polls_; }

  void Show() {
    if (!enabled_) return;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - start_)
                       .count();
    err_("\rchecking lending status... " + std::to_string(polls_) +
         (polls_ == 1 ? " poll, " : " polls, ") + std::to_string(seconds) +
         " s\x1b[K");
    shown_ = true;
  }

  void Clear() {
    if (shown_) err_("\r\x1b[K");
    shown_ = false;
  }

 private:
  bool enabled_;
  const std::function<void(std::string_view)>& err_;
  std::chrono::steady_clock::time_point start_;
  int polls_ = 0;
  bool shown_ = false;
};

// Redraws the progress line after every second of a wait, so the count of
// seconds moves while nothing else does, and takes it away when the wait
// ends: the poll's own lines follow on stdout, maybe on the same terminal.
class ProgressWaiter : public Waiter {
 public:
  ProgressWaiter(Waiter& inner, ProgressLine& line)
      : inner_(inner), line_(line) {}

  void Wait(long milliseconds) override {
    while (milliseconds > 0) {
      long slice = std::min(milliseconds, 1000L);
      inner_.Wait(slice);
      milliseconds -= slice;
      if (milliseconds > 0) {
        line_.Show();
      } else {
        line_.Clear();
      }
    }
  }

 private:
  Waiter& inner_;
  ProgressLine& line_;
};

HttpClientOptions ClientOptions(const Settings& settings) {
  HttpClientOptions options;
  options.connect_timeout_s = settings.connect_timeout_s;
  options.stall_timeout_s = settings.stall_timeout_s;
  return options;
}

int Run(int argc, const char* const* argv, RunSeams& seams) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (argument == "--help" || argument == "-h") {
      seams.out(kHelpText);
      return kExitOk;
    }
    if (argument == "--version") {
      seams.out("toshokan " TOSHOKAN_VERSION "\n");
      return kExitOk;
    }
  }

  Settings settings = LoadSettings(seams.env);
  Console console(ResolveConsoleEncoding(settings.console_encoding),
                  seams.out, Cp932ToUtf8);
  SleepWaiter sleep_waiter;

  RunContext run;
  run.service = {settings.base_url, settings.appkey};
  run.poll_interval_ms = settings.poll_interval_ms;
  run.max_answer_bytes = static_cast<std::uint64_t>(settings.max_answer_mb) << 20;
  run.console = &console;
  run.waiter = seams.waiter ? seams.waiter : &sleep_waiter;

  ParseCommandLine(argc, argv, run.query, console);

  // Every address must fit before the first request is sent.
  std::size_t rows = CountEndpointRows(seams.table);
  {
    QuerySettings trial = run.query;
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
        ProgressLine progress(seams.progress_on_stderr, seams.err);
        ProgressWaiter progress_waiter(*run.waiter, progress);
        Waiter* plain_waiter = run.waiter;
        if (seams.progress_on_stderr) run.waiter = &progress_waiter;
        while (continue_value != 0) {
          progress.Show();
          continue_value = PollCheckSession(i, run);
          progress.CountPoll();
        }
        run.waiter = plain_waiter;
      }
    }
  }

  PrintAvailabilityReport(console);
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
    std::fflush(stdout);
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
  RunSeams seams;
  seams.progress_on_stderr = StderrIsTerminal();
  return RunQueries(argc, argv, seams);
}

}  // namespace toshokan

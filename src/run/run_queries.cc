#include "run/run_queries.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/message_language.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "base/trim.h"
#include "encoding/kanji_converter.h"
#include "report/availability_report.h"
#include "retrieval/http/client_message.h"
#include "run/check_phase.h"
#include "cli/colour_choice.h"
#include "cli/command_line.h"
#include "cli/help_text.h"
#include "cli/isbn_check.h"
#include "cli/options.h"
#include "cli/point_check.h"
#include "cli/reading_list.h"
#include "retrieval/scan/run_context.h"
#include "config/system_cache.h"
#include "run/run_findings.h"
#include "run/known_systems.h"
#include "run/run_rows.h"
#include "run/system_choice.h"
#include "run/watch.h"
#include "run/systems_run.h"
#include "retrieval/storage/run_folder.h"
#include "version.h"

namespace toshokan {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

ConsoleEncoding EarlyConsoleEncoding(std::string_view value) {
  value = Trim(value, " \t");
  if (value == "sjis") return ConsoleEncoding::kShiftJis;
  if (value == "utf-8") return ConsoleEncoding::kUtf8;
  return ConsoleEncoding::kAuto;
}


// The endpoint table with every file inside the folder --dir names; the
// rows point into names held here.
class FolderTable {
 public:
  FolderTable(std::span<const EndpointRow> table, const std::string& dir) {
    const std::size_t rows = CountEndpointRows(table);
    names_.reserve(rows * 2);
    for (std::size_t i = 0; i < rows; ++i) {
      names_.push_back(PathInFolder(dir, table[i].text_file));
      names_.push_back(PathInFolder(dir, table[i].xml_file));
    }
    for (std::size_t i = 0; i < rows; ++i) {
      rows_.push_back({table[i].request_path, names_[2 * i].c_str(),
                       names_[2 * i + 1].c_str()});
    }
    rows_.push_back(table[rows]);  // the terminator
  }
  FolderTable(const FolderTable&) = delete;
  FolderTable& operator=(const FolderTable&) = delete;

  std::span<const EndpointRow> rows() const { return rows_; }

 private:
  std::vector<std::string> names_;
  std::vector<EndpointRow> rows_;
};

HttpClientOptions ClientOptions(const Settings& settings) {
  HttpClientOptions options;
  options.connect_timeout_s = settings.connect_timeout_s;
  options.stall_timeout_s = settings.stall_timeout_s;
  options.ca_bundle = settings.ca_bundle;
  options.ca_directory = settings.ca_directory;
  return options;
}

// --help and --version answer before anything else is read.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv,
                                       const RunSeams& seams) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (argument == "--") break;  // what follows is keyword arguments
    if (argument == "--help" || argument == "-h") {
      // The settings are not read for it: a forced encoding in the
      // environment holds, else the console's own.
      std::string help = HelpText();
      if (!IsAscii(help) &&
          SetUpStdout(EarlyConsoleEncoding(
              seams.env("TOSHOKAN_CONSOLE_ENCODING").value_or(""))) ==
              ConsoleEncoding::kShiftJis) {
        help = Utf8ToShiftJis(help);
      }
      seams.out(help);
      seams.flush_out();
      return kExitOk;
    }
    if (argument == "--version") {
      seams.out("toshokan " TOSHOKAN_VERSION "\n");
      seams.flush_out();
      return kExitOk;
    }
  }
  return std::nullopt;
}

RunContext ContextOf(const Settings& settings, Console& console, Waiter& waiter) {
  RunContext run;
  run.service = {settings.base_url, settings.appkey};
  run.poll_interval_ms = settings.poll_interval_ms;
  run.check_timeout_s = settings.check_timeout_s;
  run.max_answer_bytes = static_cast<std::uint64_t>(settings.max_answer_mb) << 20;
  run.console = &console;
  run.waiter = &waiter;
  return run;
}

// The query values of the command line, with its warnings and those of the
// ISBNs and the point as given.
void ReadQuery(const RunOptions& options, const HomeValues& home,
               QuerySettings& query, Console& console, const RunSeams& seams) {
  for (const std::string& warning :
       ParseCommandLine(options.argc(), options.argv(), query, console,
                        seams.argument_encoding, home)) {
    seams.err("toshokan: " + warning + "\n");
  }
  for (const std::string& warning : CheckDigitWarnings(query.isbn)) {
    seams.err("toshokan: " + warning + "\n");
  }
  if (auto w = SwappedPointWarning(query.geocode)) seams.err("toshokan: " + *w + "\n");
}

// The reading list's books, or none without --isbn-file; what the list
// names them goes into `titles`.
std::optional<std::vector<std::string>> ReadBooks(const RunOptions& options,
                                                  QuerySettings& query,
                                                  const RunSeams& seams,
                                                  BookTitles& titles) {
  if (!options.isbn_file) return std::nullopt;
  std::vector<ListedBook> listed =
      LoadReadingListBooks(*options.isbn_file, query.isbn, seams.err);
  for (ListedBook& book : listed) {
    titles.Add(book.isbn, {std::move(book.title), std::move(book.author)});
  }
  std::vector<std::string> books = IsbnsOf(listed);
  // Until the books are split into checks, the check request must have
  // room for the longest of them: that is what --near's systems may fill.
  query.isbn = *std::max_element(
      books.begin(), books.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return books;
}

// The width of a terminal stdout, 0 when unknown.
std::size_t StdoutWidth(const RunSeams& seams) {
  return seams.stdout_columns
             ? static_cast<std::size_t>(std::max(0, seams.stdout_columns()))
             : 0;
}

// The reader's home values of `settings`: the systems and the nearest count
// stand in only where the command line chooses no systems (the nearest
// count going into `options`); they never make a conflict.
HomeValues TakeHome(const Settings& settings, RunOptions& options) {
  const bool systems_chosen =
      options.systemid_given || options.near != 0 || options.all_systems;
  auto home_value = [](const std::string& value) {
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
  };
  if (!systems_chosen && settings.home_systemid.empty() &&
      settings.home_near != 0 && !options.systems) {
    options.near = static_cast<int>(settings.home_near);
  }
  return {home_value(settings.home_word), home_value(settings.home_geo),
          systems_chosen ? std::nullopt : home_value(settings.home_systemid)};
}

// The summary of a run that asked the rows, and --plan after it.
void Report(const RunOptions& options, bool watching, const RunRows& rows,
            ReportSources& sources, const QuerySettings& query,
            const RunSeams& seams, Console& console, Console& report) {
  const bool plan = options.plan && CountEndpointRows(seams.table) > kCheckRow;
  if (options.json) {
    // Under --watch every round's document is out already.
    if (!watching) {
      std::optional<TripPlan> made;
      if (plan) made = sources.MakePlan(query);
      sources.WriteDocument(query, JsonDocumentSink(seams.out, seams.out_is_terminal),
                            made ? &*made : nullptr);
    }
  } else if (options.brief) {
    sources.PrintBrief(query, report, StdoutWidth(seams));
    if (plan) sources.PrintPlan(sources.MakePlan(query), report);
  } else {
    if (rows.checks().checks.empty()) PrintAvailabilityReport(console);
    for (const StoredCheck& check : rows.checks().checks) {
      PrintAvailabilityReport(console, check.text_file);
    }
    if (plan) sources.PrintPlan(sources.MakePlan(query), console);
  }
}

// The rows of the endpoint table in order, or under --watch in rounds, then
// the summary.
int AskRows(const RunOptions& options, const Settings& settings, RunContext& run,
            const RunSeams& seams, Console& console, Console& report) {
  BookTitles titles;
  std::optional<std::vector<std::string>> books =
      ReadBooks(options, run.query, seams, titles);
  // A reading list's run, and --all-systems', may be one of many checks.
  const bool checks_numbered = books.has_value() || options.all_systems;
  ReportSources sources(options, seams.err);
  sources.set_titles(&titles);

  // Every address must fit before the first request is sent.
  const std::size_t count = CountEndpointRows(seams.table);
  const bool watching = options.watch_minutes != 0 && count > kCheckRow;
  const QuerySettings preflight =
      PreflightQuery(run.query, options.near != 0 || options.all_systems);
  for (std::size_t i = 0; i < count; ++i) {
    BuildRequestAddress(i, preflight, run.service, seams.table);
  }

  RunRows rows(run, seams, options, sources, std::move(books));
  {
    std::unique_ptr<HttpSession> session =
        seams.open_session(ClientOptions(settings));
    run.session = session.get();
    session->retry = {settings.retries, settings.retry_delay_ms, run.waiter, seams.err};
    session->retry.time_limit_s = settings.check_timeout_s;
    session->retry.now = seams.now;
    if (!watching) {
      for (std::size_t i = 0; i < count; ++i) rows.Ask(i);
    } else {
      const bool own_output = options.json || options.brief || options.systems;
      WatchRows(rows, sources, run.query, options.json,
                settings.watch_interval_s != 0 ? settings.watch_interval_s
                                               : options.watch_minutes * 60L,
                console, own_output ? report : console, seams, titles,
                options.plan);
    }
  }
  Report(options, watching, rows, sources, run.query, seams, console, report);
  console.Flush();  // the output is only out once this succeeds
  // The run stored every check of its list: what an earlier, longer list
  // left beyond them would read as this list's answers.
  if (checks_numbered && !rows.checks().checks.empty()) {
    RemoveStaleCheckFiles(seams.table[kCheckRow].xml_file,
                          seams.table[kCheckRow].text_file,
                          rows.checks().checks.size(), seams.err);
  }
  return kExitOk;
}

// The one line of an exception other than RunError.
std::string InternalErrorLine(const std::exception_ptr& thrown) {
  std::string what = _("an exception of unknown type");
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    what = _("out of memory");
  } catch (const std::exception& error) {
    what = PrintableText(error.what());
  } catch (...) {
  }
  // TRANSLATORS: what went wrong (no memory, or the program's own words).
  return "toshokan: " + Format(_("internal error: %s"), {what}) + "\n";
}

int Run(int argc, const char* const* argv, RunSeams& seams,
        std::optional<Console>& console_slot) {
  if (std::optional<int> status = AnswerHelpOrVersion(argc, argv, seams)) return *status;

  RunOptions options = TakeRunOptions(argc, argv);
  Settings settings = LoadSettings(seams.env);
  SetMessageLanguage(ChooseMessageLanguage(settings.language, seams.env));
  const HomeValues home = TakeHome(settings, options);
  seams.set_up_stderr(settings.console_encoding);
  // Every file of the run goes to the folder --dir names, which must be
  // there before anything is sent.
  std::optional<FolderTable> folder_table;
  if (options.dir) {
    CheckRunFolder(*options.dir);
    folder_table.emplace(seams.table, *options.dir);
    seams.table = folder_table->rows();
  }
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
  SleepWaiter sleep_waiter;
  if (seams.waiter == nullptr) seams.waiter = &sleep_waiter;

  RunContext run = ContextOf(settings, console, *seams.waiter);
  ReadQuery(options, home, run.query, console, seams);
  if (options.systems) {
    return RunSystems(
        options, run, seams.table,
        [&] { return seams.open_session(ClientOptions(settings)); },
        JsonDocumentSink(seams.out, seams.out_is_terminal), report,
        {ReadSystemCache(seams.env), [&](const std::string& xml_file) {
           AddToSystemCache(seams.env, SystemsOfAnswer(xml_file));
         }},
        StdoutWidth(seams));
  }
  return AskRows(options, settings, run, seams, console, report);
}

}  // namespace

int RunQueries(int argc, const char* const* argv, RunSeams& seams) {
  if (!seams.err) seams.err = StderrSink();
  // Messages follow TOSHOKAN_LANG, else the system's language, from the
  // first one on (--help's too); the config file's `lang` comes with the
  // other settings.
  SetMessageLanguage(ChooseMessageLanguage(
      ParseLanguageSetting(seams.env("TOSHOKAN_LANG").value_or("")), seams.env));
  // The messages are UTF-8; a Shift_JIS console gets them in its bytes, so
  // that no line mixes the two.
  // Until the settings are read, a forced encoding in the environment
  // already holds for the messages of a setting that is wrong.
  ConsoleEncoding err_encoding = seams.set_up_stderr(
      EarlyConsoleEncoding(seams.env("TOSHOKAN_CONSOLE_ENCODING").value_or("")));
  // A line that is not UTF-8 (an argument as it was typed) goes out as it is.
  const auto to_err = [&seams, &err_encoding](std::string_view line) {
    if (err_encoding == ConsoleEncoding::kShiftJis && !IsAscii(line) &&
        IsUtf8(line)) {
      seams.err(Utf8ToShiftJis(line));
    } else {
      seams.err(line);
    }
  };
  // The console outlives the run: every stderr line, the last error's too,
  // first ends a line the console left open on a shared terminal.
  std::optional<Console> console;
  RunSeams run_seams = seams;
  run_seams.err = [&console, &to_err](std::string_view line) {
    if (console) console->EndLineBeforeMessage();
    to_err(line);
  };
  run_seams.set_up_stderr = [&seams, &err_encoding](ConsoleEncoding setting) {
    err_encoding = seams.set_up_stderr(setting);
    return err_encoding;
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
    to_err(std::string("toshokan: ") + error.what() + "\n");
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
  to_err(internal_error);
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
  seams.stdout_columns = StdoutColumns;
  seams.argument_encoding = line.encoding;
  int status = RunQueries(static_cast<int>(line.arguments.size()),
                          arguments.data(), seams);
  NoteRunEnded(status);
  // Everything is cleaned up by now: end as a closed pipe ends a command.
  if (status == kExitStdoutClosed) EndForClosedStdout();
  return status;
}

}  // namespace toshokan

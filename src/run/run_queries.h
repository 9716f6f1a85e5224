#ifndef TOSHOKAN_RUN_RUN_QUERIES_H_
#define TOSHOKAN_RUN_RUN_QUERIES_H_

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/console.h"
#include "encoding/kanji_converter.h"
#include "report/terminal_colour.h"
#include "retrieval/http/http_client.h"
#include "retrieval/scan/wait.h"
#include "query/endpoint_table.h"
#include "config/settings.h"

namespace toshokan {

/// The outside world of a run. The defaults are the real thing; tests
/// replace what they need.
struct RunSeams {
  EnvironmentLookup env = ProcessEnvironment;
  std::function<std::unique_ptr<HttpSession>(const HttpClientOptions&)>
      open_session = InternetOpen;
  Waiter* waiter = nullptr;  // a SleepWaiter when null
  Console::Sink out = StdoutSink();
  std::function<void()> flush_out = FlushStdout;  // throws when a write fails
  /// What the run printed goes out once it has ended, a signal or not.
  std::function<void()> flush_out_at_end = FlushStdoutAtEnd;
  bool out_is_terminal = false;  // control characters are then shown as '?'
  /// Readies a terminal stdout for colour; false where it takes none.
  std::function<bool()> switch_on_colour = SwitchOnTerminalColour;
  std::function<void(std::string_view)> err;  // stderr when empty
  bool progress_on_stderr = false;            // the redrawn poll progress line
  std::function<int()> stderr_columns;        // the progress line's room
  std::optional<TextEncoding> argument_encoding;  // what the system says
  std::span<const EndpointRow> table = EndpointTable;
};

/// The whole run: settings, command line, the rows of the endpoint table in
/// order (polling the check row to its end), the availability report.
/// Returns the exit status.
int RunQueries(int argc, const char* const* argv, RunSeams& seams);

/// The same against the real world.
int RunQueries(int argc, const char* const* argv);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_RUN_QUERIES_H_

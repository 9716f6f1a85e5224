#ifndef TOSHOKAN_RUN_RUN_SEAMS_H_
#define TOSHOKAN_RUN_RUN_SEAMS_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/console.h"
#include "config/settings.h"
#include "encoding/kanji_converter.h"
#include "query/endpoint_table.h"
#include "report/terminal_colour.h"
#include "retrieval/http/http_client.h"
#include "base/wait.h"

namespace toshokan {

/// The local time `seconds_from_now` seconds from now.
using LocalClock = std::function<std::tm(long seconds_from_now)>;

/// The system's clock in the system's time zone.
std::tm LocalTimeFromNow(long seconds_from_now);

/// The outside world of a run, the one seam its sequence, the check phase
/// and the watch reach it through: stdout and stderr, the progress line,
/// colour, the clocks and the waits, the environment, the service and the
/// rows asked. The defaults are the real thing; tests replace what they need.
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
  /// Sets stderr up for the console encoding setting; says which bytes its
  /// lines take (the program's messages are UTF-8 until then).
  std::function<ConsoleEncoding(ConsoleEncoding)> set_up_stderr = SetUpStderr;
  bool progress_on_stderr = false;            // the redrawn poll progress line
  std::function<int()> stderr_columns;        // the progress line's room
  std::function<int()> stdout_columns;        // a terminal stdout's width
  /// The clock a check's time limit is measured on.
  std::function<std::chrono::steady_clock::time_point()> now =
      std::chrono::steady_clock::now;
  /// The clock the watch's lines are stamped with.
  LocalClock clock = LocalTimeFromNow;
  std::optional<TextEncoding> argument_encoding;  // what the system says
  std::span<const EndpointRow> table = EndpointTable;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_RUN_SEAMS_H_

/*
 * Calls the console control handler directly, with a grace period of the test's choosing and
 * RecordEnd in place of what would end the process. The flag, the run-ended event and g_ended_with
 * outlast a single call, so each is put into a known state before the next. One test has the run
 * unwound beforehand; the other makes the handler wait, first on a second thread and then until
 * the grace runs out.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/interrupt.h"
#include "base/run_error.h"

namespace toshokan {

BOOL HandleConsoleControlForTesting(DWORD type, DWORD grace_ms,
                                    void (*end_process)(int status));
void ResetRunEndedForTesting();

namespace {

// No status used here is -1, so finding it means the handler has not tried to end the process.
std::atomic<int> g_ended_with{-1};

void RecordEnd(int status) { g_ended_with.store(status); }

TEST(InterruptTest, EachConsoleEventRaisesTheFlagWithItsStatus) {
  struct Case {
    DWORD type;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {CTRL_C_EVENT, 130, "interrupted"},
      {CTRL_BREAK_EVENT, 131, "interrupted by Ctrl-Break"},
      {CTRL_CLOSE_EVENT, 129, "interrupted: the console window was closed"},
      {CTRL_LOGOFF_EVENT, 143, "interrupted: the session is ending (logoff or shutdown)"},
      {CTRL_SHUTDOWN_EVENT, 143, "interrupted: the session is ending (logoff or shutdown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetInterruptStatusForTesting(0);
    ResetRunEndedForTesting();
    // A closing console waits for the run; here it has ended already.
    NoteRunEnded(c.status);
    g_ended_with.store(-1);
    // Only close, logoff and shutdown wait for the run; with the event already set, that wait
    // returns at once instead of lasting 1000 ms.
    EXPECT_TRUE(HandleConsoleControlForTesting(c.type, 1000, RecordEnd));
    EXPECT_EQ(InterruptStatus(), c.status);
    try {
      ThrowIfInterrupted();
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), c.status);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  SetInterruptStatusForTesting(0);
  ResetRunEndedForTesting();
}

TEST(InterruptTest, AClosingConsoleHoldsTheProcessUntilTheRunHasUnwound) {
  SetInterruptStatusForTesting(0);
  ResetRunEndedForTesting();
  g_ended_with.store(-1);
  std::atomic<bool> returned{false};
  std::thread handler([&] {
    HandleConsoleControlForTesting(CTRL_CLOSE_EVENT, 10000, RecordEnd);
    returned.store(true);
  });
  // The flag is up at once, but the handler waits for the run.
  for (int i = 0; i < 200 && !InterruptRequested(); ++i) Sleep(10);
  EXPECT_EQ(InterruptStatus(), 129);
  Sleep(200);
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(g_ended_with.load(), -1);
  NoteRunEnded(129);
  // Joining also ensures that the real process-ending function is back in place before this thread
  // swaps it again below.
  handler.join();
  EXPECT_EQ(g_ended_with.load(), 129);  // the process ends with the run's status

  // A run that never unwinds holds the process no longer than the grace.
  SetInterruptStatusForTesting(0);
  // The event is manual-reset and still set from above; left so, the wait would succeed at once
  // and record an end.
  ResetRunEndedForTesting();
  g_ended_with.store(-1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(HandleConsoleControlForTesting(CTRL_CLOSE_EVENT, 300, RecordEnd));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(g_ended_with.load(), -1);
  SetInterruptStatusForTesting(0);
}

}  // namespace
}  // namespace toshokan

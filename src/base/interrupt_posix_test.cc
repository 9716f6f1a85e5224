#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "base/interrupt.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

// Sets a signal's disposition for one test and puts the old one back.
class Disposition {
 public:
  Disposition(int signal_number, void (*handler)(int)) : signal_(signal_number) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // One call both sets the handler and stores the previous disposition in `saved_`, for the
    // destructor to hand back.
    sigaction(signal_, &action, &saved_);
  }
  ~Disposition() { sigaction(signal_, &saved_, nullptr); }

 private:
  int signal_;
  struct sigaction saved_ = {};
};

TEST(InterruptTest, EachEndingSignalRaisesTheFlagWithItsStatus) {
  struct Case {
    int signal_number;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {SIGINT, 130, "interrupted"},
      {SIGTERM, 143, "interrupted by SIGTERM"},
      {SIGHUP, 129, "interrupted by SIGHUP"},
      {SIGQUIT, 131, "interrupted by SIGQUIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // InstallInterruptHandler() skips a signal it finds ignored, so one the test process inherited
    // as ignored would never raise the flag here.
    Disposition reset(c.signal_number, SIG_DFL);
    SetInterruptStatusForTesting(0);
    InstallInterruptHandler();
    // raise() returns only after the handler has run, so the flag can be read at once.
    std::raise(c.signal_number);
    EXPECT_TRUE(InterruptRequested());
    EXPECT_EQ(InterruptStatus(), c.status);
    try {
      ThrowIfInterrupted();
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.status(), c.status);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // A second signal during the clean-up does not change the verdict.
    std::raise(c.signal_number == SIGTERM ? SIGINT : SIGTERM);
    EXPECT_EQ(InterruptStatus(), c.status);
  }
  SetInterruptStatusForTesting(0);
}

TEST(InterruptTest, ASignalEndsALongWaitAtOnceWhenEverItComes) {
  using Clock = std::chrono::steady_clock;
  Disposition reset(SIGTERM, SIG_DFL);
  SetInterruptStatusForTesting(0);
  InstallInterruptHandler();
  // Sent from another thread, before or during the wait as the scheduler
  // has it: an hour's wait ends either way.
  const pthread_t waiting = pthread_self();
  const Clock::time_point start = Clock::now();
  std::thread sender([waiting] { pthread_kill(waiting, SIGTERM); });
  EXPECT_TRUE(WaitUnlessInterrupted(3600 * 1000));
  sender.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(InterruptStatus(), 143);

  // With the flag cleared, what the signal left behind does not cut the
  // next wait short.
  SetInterruptStatusForTesting(0);
  const Clock::time_point again = Clock::now();
  EXPECT_FALSE(WaitUnlessInterrupted(40));
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(40));
}

TEST(InterruptTest, ASignalIgnoredFromTheStartStaysIgnored) {
  // As under `nohup`: the hang-up must not end the run.
  Disposition ignored(SIGHUP, SIG_IGN);
  SetInterruptStatusForTesting(0);
  InstallInterruptHandler();
  std::raise(SIGHUP);
  EXPECT_FALSE(InterruptRequested());
  struct sigaction now = {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace toshokan

#ifndef TOSHOKAN_BASE_WAIT_H_
#define TOSHOKAN_BASE_WAIT_H_

namespace toshokan {

/// The pause before a poll or a resend, behind a seam so tests take no time.
class Waiter {
 public:
  virtual ~Waiter() = default;
  /// Waits `milliseconds`; Ctrl-C ends the wait with RunError(kExitInterrupted).
  virtual void Wait(long milliseconds) = 0;
};

/// Sleeps for real, waking once at the end of the wait, or at once for
/// Ctrl-C or a signal that ends the run.
class SleepWaiter : public Waiter {
 public:
  void Wait(long milliseconds) override;
};

/// The platform's sleep (nanosleep on POSIX, Sleep on Windows).
void SleepMilliseconds(long milliseconds);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_WAIT_H_

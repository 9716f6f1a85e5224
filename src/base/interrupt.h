#ifndef TOSHOKAN_BASE_INTERRUPT_H_
#define TOSHOKAN_BASE_INTERRUPT_H_

namespace toshokan {

/// Installs the handlers of everything that ends a run from outside. POSIX:
/// SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT, each left ignored when the
/// run started with it ignored (`nohup`, a background job). Windows: a
/// console control handler for Ctrl-C, Ctrl-Break, the console window being
/// closed, logoff and shutdown. A handler only raises a flag; the run
/// notices it at its next wait slice or network read and unwinds, so every
/// file is either its earlier content or a complete new one. POSIX also
/// ignores SIGXFSZ, so that a write past the file size limit fails like any
/// other.
void InstallInterruptHandler();

/// True once the run has been told to end.
bool InterruptRequested();

/// The exit status of the run that was told to end: 128 + the signal's
/// number (130 for Ctrl-C); 0 when nothing came.
int InterruptStatus();

/// Waits `milliseconds`, or less when the run is told to end meanwhile;
/// returns InterruptRequested(). One wake-up for the whole wait, however
/// long: the handler wakes the waiting thread itself (POSIX: a byte down a
/// pipe it polls; Windows: an event it waits on), so a signal that comes
/// just before the wait begins still ends it at once.
bool WaitUnlessInterrupted(long milliseconds);

/// Throws RunError(InterruptStatus()) once the run has been told to end.
void ThrowIfInterrupted();

/// Throws RunError(InterruptStatus()); for a caller that has seen the flag
/// raised by other means.
[[noreturn]] void ThrowInterrupted();

/// Tells the handler that the run has unwound and ends with `status`. On
/// Windows a console being closed holds the process until then (bounded), so
/// that the clean-up finishes before the system ends it.
void NoteRunEnded(int status);

/// For tests: raise (Ctrl-C, status 130) or clear the flag by hand.
void SetInterruptRequestedForTesting(bool value);
/// For tests: raise the flag as the event ending the run with `status` would
/// (0 clears it).
void SetInterruptStatusForTesting(int status);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_INTERRUPT_H_

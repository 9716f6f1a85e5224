#ifndef TOSHOKAN_BASE_INTERRUPT_H_
#define TOSHOKAN_BASE_INTERRUPT_H_

namespace toshokan {

/// Installs the Ctrl-C handler (SIGINT on POSIX, a console control handler
/// on Windows). The handler only raises a flag; the run notices it at its
/// next wait slice or network read and unwinds, so every file is either its
/// earlier content or a complete new one.
void InstallInterruptHandler();

/// True once Ctrl-C has been pressed.
bool InterruptRequested();

/// Throws RunError(kExitInterrupted) when Ctrl-C has been pressed.
void ThrowIfInterrupted();

/// For tests: raise or clear the flag by hand.
void SetInterruptRequestedForTesting(bool value);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_INTERRUPT_H_

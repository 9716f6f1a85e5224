#ifndef TOSHOKAN_BASE_RUN_ERROR_H_
#define TOSHOKAN_BASE_RUN_ERROR_H_

#include <stdexcept>
#include <string>

namespace toshokan {

/// Exit statuses of the command.
enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,        // usage or setting error, found before any request
  kExitService = 2,      // service unreachable or broke its contract
  kExitLocalFile = 3,    // a local file could not be written or read
  kExitInternal = 3,     // no memory or thread to be had, a fault of the program's
  kExitInterrupted = 130,
};

/// The one error type of the program. Every phase throws it; only RunQueries
/// catches it, prints "toshokan: <message>" on stderr and returns `status`.
/// The message is one line for a person and never holds the application key.
class RunError : public std::runtime_error {
 public:
  RunError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_RUN_ERROR_H_

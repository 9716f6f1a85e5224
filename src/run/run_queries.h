#ifndef TOSHOKAN_RUN_RUN_QUERIES_H_
#define TOSHOKAN_RUN_RUN_QUERIES_H_

#include "run/run_seams.h"

namespace toshokan {

/// The whole run: settings, command line, the rows of the endpoint table in
/// order (polling the check row to its end), the availability report.
/// Returns the exit status.
int RunQueries(int argc, const char* const* argv, RunSeams& seams);

/// The same against the real world.
int RunQueries(int argc, const char* const* argv);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_RUN_QUERIES_H_

#ifndef TOSHOKAN_RUN_HELP_TEXT_H_
#define TOSHOKAN_RUN_HELP_TEXT_H_

namespace toshokan {

/// What `toshokan --help` prints.
extern const char kHelpText[];

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_HELP_TEXT_H_

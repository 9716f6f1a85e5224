#ifndef TOSHOKAN_CLI_HELP_TEXT_H_
#define TOSHOKAN_CLI_HELP_TEXT_H_

#include <string>

namespace toshokan {

/// What `toshokan --help` prints.
std::string HelpText();

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_HELP_TEXT_H_

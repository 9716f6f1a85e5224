#ifndef TOSHOKAN_CLI_OPTION_DOCS_H_
#define TOSHOKAN_CLI_OPTION_DOCS_H_

#include <string>

namespace toshokan {

/// The manual page's OPTIONS section (roff, after its .SH line), made from
/// the options table: the options answered alone first, then the others in
/// the table's order.
std::string ManualOptionsSection();

/// The shell completions (completions/), made from the options table.
std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_OPTION_DOCS_H_

#ifndef TOSHOKAN_CONFIG_SETTING_DOCS_H_
#define TOSHOKAN_CONFIG_SETTING_DOCS_H_

#include <string>

namespace toshokan {

/// The manual page's ENVIRONMENT section (roff, after its .SH line): the
/// settings of the table, then the other variables the program reads.
std::string ManualEnvironmentSection();

/// doc/config.example, every setting of the table commented out.
std::string ExampleConfig();

}  // namespace toshokan

#endif  // TOSHOKAN_CONFIG_SETTING_DOCS_H_

#ifndef TOSHOKAN_RUN_UNCHECKED_SYSTEMS_H_
#define TOSHOKAN_RUN_UNCHECKED_SYSTEMS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/answers/library_answers.h"

namespace toshokan {

/// The library systems a complete check answer says the service could not
/// check (status Error: most often an id it does not know), each once, in
/// the answer's order, read as the answer is scanned for --brief and --json.
/// A stored answer that is not well-formed XML names none.
std::vector<std::string> SystemsNotChecked(const XmlEvents& events);
std::vector<std::string> SystemsNotChecked(const std::string& xml_file);

/// The stderr line for one such system, without "toshokan: " and line end.
/// In the summary it looks just like a system where no library has the book.
std::string SystemNotCheckedWarning(std::string_view systemid);

/// One stderr line ("toshokan: ...\n") to `err` for each system the check
/// answer stored in `xml_file` could not check.
void WarnOfSystemsNotChecked(const std::string& xml_file,
                             const std::function<void(std::string_view)>& err);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_UNCHECKED_SYSTEMS_H_

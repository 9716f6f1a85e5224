#ifndef TOSHOKAN_RUN_UNCHECKED_SYSTEMS_H_
#define TOSHOKAN_RUN_UNCHECKED_SYSTEMS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/token_stream.h"

namespace toshokan {

/// The library systems a complete check answer says the service could not
/// check (status Error: most often an id it does not know), each once, in
/// the answer's order, as UTF-8. They are read from the answer's text copy
/// (isbn0.txt, Shift_JIS) cut into the tokens the summary is cut into, so
/// that every answer the summary reads names them, whatever its XML is
/// like: a system is the token `systemid="…"` after a `system` token, and
/// its status the token after the first `status` token in it.
std::vector<std::string> SystemsNotChecked(TokenStream& tokens);
/// The same for the text file `text_file`; nothing when it does not exist.
/// One that cannot be read throws RunError(kExitLocalFile).
std::vector<std::string> SystemsNotChecked(const std::string& text_file);

/// The stderr line for one such system, without "toshokan: " and line end.
/// In the summary it looks just like a system where no library has the book.
std::string SystemNotCheckedWarning(std::string_view systemid);

/// One stderr line ("toshokan: ...\n") to `err` for each system the check
/// answer stored as text in `text_file` could not check.
void WarnOfSystemsNotChecked(const std::string& text_file,
                             const std::function<void(std::string_view)>& err);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_UNCHECKED_SYSTEMS_H_

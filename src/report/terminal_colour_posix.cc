/*
 * Answers true at once; no terminal mode is changed here.
 */
#include "report/terminal_colour.h"

namespace toshokan {

bool SwitchOnTerminalColour() { return true; }

}  // namespace toshokan

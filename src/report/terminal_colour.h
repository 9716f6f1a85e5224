#ifndef TOSHOKAN_REPORT_TERMINAL_COLOUR_H_
#define TOSHOKAN_REPORT_TERMINAL_COLOUR_H_

namespace toshokan {

/// Readies the terminal that stdout shows on for colour sequences and says
/// whether it takes them. POSIX terminals do; a Windows console does once
/// its virtual-terminal processing is switched on (restored at exit), and
/// where that is refused the report stays plain.
bool SwitchOnTerminalColour();

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_TERMINAL_COLOUR_H_

#ifndef TOSHOKAN_RETRIEVAL_CLIENT_MESSAGE_H_
#define TOSHOKAN_RETRIEVAL_CLIENT_MESSAGE_H_

#include <string>
#include <string_view>

namespace toshokan {

/// `text` as one printable line: control characters become spaces,
/// trailing spaces go.
std::string PrintableLine(std::string_view text);

/// An HTTP client's message made fit to show: one line, every address in it
/// without its query, and the application key of `address` nowhere.
std::string ScrubClientMessage(std::string_view message,
                               std::string_view address);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_CLIENT_MESSAGE_H_

#ifndef TOSHOKAN_CLI_POINT_CHECK_H_
#define TOSHOKAN_CLI_POINT_CHECK_H_

#include <optional>
#include <string>
#include <string_view>

namespace toshokan {

/// A warning when the point given as `geo` looks like latitude first for a
/// place in Japan (the first number within 20-46 and the second within
/// 122-154), which the service refuses or reads as a point at sea; nothing
/// otherwise. The point is sent as typed either way.
std::optional<std::string> SwappedPointWarning(std::string_view geocode);

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_POINT_CHECK_H_

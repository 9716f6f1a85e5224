/*
 * Reads the text on each side of the first comma as a number and, when the pair fits latitude then
 * longitude in Japan, returns a warning that quotes the point as typed.
 */
#include "cli/point_check.h"

#include <charconv>
#include <system_error>

#include "base/messages.h"
#include "base/trim.h"

namespace toshokan {
namespace {

std::optional<double> Number(std::string_view text) {
  text = Trim(text, " ");
  // std::from_chars accepts a leading '-' but not a '+', so "+35.5" would be refused without this.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that fits no number, so the end check refuses "35x" and
  // the "139,1" left from "35,139,1".
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::string> SwappedPointWarning(std::string_view geocode) {
  const std::size_t comma = geocode.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<double> first = Number(geocode.substr(0, comma));
  const std::optional<double> second = Number(geocode.substr(comma + 1));
  if (!first || !second || *first < 20 || *first > 46 || *second < 122 || *second > 154) {
    return std::nullopt;
  }
  // Only digits, a sign, a point or an exponent got here: safe to show.
  // TRANSLATORS: the point as typed (geo35.5,139.6).
  return Format(_("%s looks like latitude first; geo takes longitude first, "
                  "then latitude, e.g. geo139.631363,35.509853"),
                {"geo" + std::string(geocode)});
}

}  // namespace toshokan

#ifndef TOSHOKAN_RUN_KNOWN_SYSTEMS_H_
#define TOSHOKAN_RUN_KNOWN_SYSTEMS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/system_cache.h"

namespace toshokan {

/// The library systems of a stored library-list answer, in its order, each
/// once; none when it cannot be read.
std::vector<KnownSystem> SystemsOfAnswer(const std::string& xml_file);

/// The stderr line (without "toshokan: " and line end) for a system the
/// service answered Error for: the spelling of the lists when `systemid`
/// matches a known id only without case; else the nearest known id (at
/// most three edits; on a tie the first in byte order); else the line
/// that says the service could not check it.
std::string UnknownSystemLine(std::string_view systemid,
                              const std::vector<KnownSystem>& known);

/// For a search word (UTF-8) that names no prefecture but is held by a
/// known system (its name after the prefecture's, or its id after the '_'
/// without case), the line (UTF-8, without "toshokan: ") naming the
/// prefecture to use: "世田谷 is in 東京; use word東京". Nothing otherwise.
std::optional<std::string> PlaceHint(std::string_view word,
                                      const std::vector<KnownSystem>& known);

/// The line for a word whose prefecture answer lists no library and that
/// no known system holds.
std::string NoLibraryForWordLine(std::string_view xml_file);

}  // namespace toshokan

#endif  // TOSHOKAN_RUN_KNOWN_SYSTEMS_H_

#ifndef TOSHOKAN_REPORT_DISPLAY_WIDTH_H_
#define TOSHOKAN_REPORT_DISPLAY_WIDTH_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

/// The columns a terminal gives the UTF-8 text `utf8`: two for a character
/// of East Asian Width W or F, one for every other (ambiguous ones and "…"
/// included). A byte that starts no character counts one.
std::size_t DisplayWidth(std::string_view utf8);

/// `utf8` when it fits `columns`; else its longest start that fits with
/// "…" after it, and the "…". Nothing is ever split inside a character.
std::string CutToWidth(std::string_view utf8, std::size_t columns);

/// Cells laid out as a table's rows, in UTF-8.
using TextRow = std::vector<std::string>;

/// Each row as one line (without a line end), its cells parted by two
/// spaces. With `aligned`, every cell but a row's last is padded with
/// spaces to the widest cell of its column, an empty cell included, so the
/// columns line up on a terminal; a column empty in every row is left out.
/// With `columns` above 0, a line wider than that is cut to it with "…".
std::vector<std::string> LayOutRows(const std::vector<TextRow>& rows,
                                    bool aligned, std::size_t columns);

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_DISPLAY_WIDTH_H_

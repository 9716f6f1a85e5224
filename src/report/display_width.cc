/*
 * Measures UTF-8 text in terminal columns, and cuts and pads by that measure instead of by bytes.
 * NextCharacter decodes one character at a time and IsWide looks its code point up in a sorted
 * table; DisplayWidth and CutToWidth both walk the text with this pair, so they agree on every
 * width. LayOutRows builds on the two to make table lines.
 */
#include "report/display_width.h"

#include <algorithm>
#include <cstdint>

namespace toshokan {
namespace {

// Both ends belong to the range.
struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

// The ranges must be sorted and must not overlap: IsWide searches by `first` and then looks at a
// single range.
constexpr CodeRange kWideCharacters[] = {
#include "report/wide_characters.inc"
};

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

bool IsWide(std::uint32_t code) {
  const CodeRange* end = std::end(kWideCharacters);
  // Finds the first range that starts after `code`; only the one before it can hold `code`. With
  // ranges 10-20 and 30-40, 25 lands on the second, and the first ends at 20, so it is not wide.
  const CodeRange* it = std::upper_bound(
      std::begin(kWideCharacters), end, code,
      [](std::uint32_t value, const CodeRange& range) { return value < range.first; });
  return it != std::begin(kWideCharacters) && code <= (it - 1)->last;
}

// The length of the character at `text[at]` and its code point; a byte
// that begins no whole character is a character of its own.
std::size_t NextCharacter(std::string_view text, std::size_t at,
                          std::uint32_t* code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
                                      : lead >= 0xC0 ? 2 : 1;
  // A sequence running past the end counts as its lead byte alone. Otherwise the mask below keeps
  // the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. F0 A0 80 8B thus
  // gives 0, 0x20, 0x800 and at last 0x2000B.
  if (at + length > text.size()) length = 1;
  *code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    // Only the lead is consumed, so the byte that broke the sequence is read again as a possible
    // start.
    if ((next & 0xC0) != 0x80) {
      *code = lead;
      return 1;
    }
    *code = (*code << 6) | (next & 0x3F);
  }
  return length;
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t code = 0;
    at += NextCharacter(utf8, at, &code);
    width += IsWide(code) ? 2 : 1;
  }
  return width;
}

std::string CutToWidth(std::string_view utf8, std::size_t columns) {
  if (DisplayWidth(utf8) <= columns) return std::string(utf8);
  if (columns == 0) return {};
  std::size_t width = 0;
  std::size_t at = 0;
  // The text is known not to fit, so the break is reached before the end. For "abcdef" in 4
  // columns, "abc" makes 3; "d" would make 4 and leave no room for the "…".
  while (at < utf8.size()) {
    std::uint32_t code = 0;
    const std::size_t length = NextCharacter(utf8, at, &code);
    const std::size_t next = width + (IsWide(code) ? 2 : 1);
    if (next + 1 > columns) break;  // the "…" takes one column
    width = next;
    at += length;
  }
  return std::string(utf8.substr(0, at)) + std::string(kEllipsis);
}

std::vector<std::string> LayOutRows(const std::vector<TextRow>& rows,
                                    bool aligned, std::size_t columns) {
  // The first pass measures every column before a line is built; rows may differ in length, so the
  // vectors grow to the longest.
  std::vector<std::size_t> widths;
  std::vector<bool> used;
  for (const TextRow& row : rows) {
    if (row.size() > widths.size()) {
      widths.resize(row.size(), 0);
      used.resize(row.size(), false);
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
      if (!row[i].empty()) used[i] = true;
    }
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const TextRow& row : rows) {
    std::string line;
    bool first = true;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // An aligned table keeps the place of an empty cell as long as another row fills that
      // column; otherwise each empty cell is dropped with its separator.
      if (aligned ? !used[i] : row[i].empty()) continue;
      if (!first) line += "  ";
      first = false;
      line += row[i];
      if (aligned && i + 1 < row.size()) {
        line.append(widths[i] - DisplayWidth(row[i]), ' ');
      }
    }
    // Padding is left at the end when a row's last cells are empty.
    if (aligned) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    if (columns > 0) line = CutToWidth(line, columns);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace toshokan

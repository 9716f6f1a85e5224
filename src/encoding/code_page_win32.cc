#include "encoding/code_page.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

bool IsLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

/// Decodes `size` bytes as exactly one UTF-16 unit of `code_page`; 0 when
/// they are not one character there.
char16_t DecodeOne(UINT code_page, const unsigned char* bytes, int size) {
  wchar_t units[4];
  const int count =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS,
                          reinterpret_cast<const char*>(bytes), size, units, 4);
  return count == 1 ? static_cast<char16_t>(units[0]) : 0;
}

/// All of `bytes` in code page 932, with whatever the platform puts where a
/// pair is no character.
std::vector<wchar_t> DecodeLoosely(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(932, 0, bytes.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::vector<wchar_t> units(static_cast<std::size_t>(count));
  if (MultiByteToWideChar(932, 0, bytes.data(), size, units.data(), count) != count) {
    return {};
  }
  return units;
}

/// Where each LF-ended line of `units` starts, then one past the last end.
std::vector<std::size_t> LineStarts(const std::vector<wchar_t>& units) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] == L'\n') starts.push_back(i + 1);
  }
  return starts;
}

}  // namespace

std::vector<char16_t> LoadCp932DoubleByteTable() {
  if (!IsValidCodePage(932)) {
    throw RunError(kExitUsage,
                   _("cannot load the Shift_JIS (code page 932) table: this "
                     "Windows has no code page 932; add Japanese language support"));
  }
  // Every pair on a line of its own, all in one call: what a pair gives can
  // be told from its neighbours' however the call treats a pair that is no
  // character. A pair that gives just what its trail byte gives alone is
  // asked for once more by itself, strictly.
  std::string lines;
  std::string trails;
  for (int trail = 0; trail < 0x100; ++trail) {
    trails += static_cast<char>(IsTrailByte(trail) ? trail : ' ');
    trails += '\n';
  }
  std::vector<int> codes;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrailByte(trail)) continue;
      codes.push_back(lead << 8 | trail);
      lines += static_cast<char>(lead);
      lines += static_cast<char>(trail);
      lines += '\n';
    }
  }
  const std::vector<wchar_t> alone = DecodeLoosely(trails);
  const std::vector<wchar_t> got = DecodeLoosely(lines);
  const std::vector<std::size_t> alone_starts = LineStarts(alone);
  const std::vector<std::size_t> starts = LineStarts(got);
  const bool lined_up = alone_starts.size() == 0x101 && starts.size() == codes.size() + 1;
  std::vector<char16_t> table(kCp932TableSize);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    const unsigned char pair[2] = {static_cast<unsigned char>(code >> 8),
                                   static_cast<unsigned char>(code & 0xFF)};
    char16_t unit = 0;
    if (!lined_up) {
      unit = DecodeOne(932, pair, 2);
    } else if (starts[i + 1] - starts[i] == 2) {
      unit = static_cast<char16_t>(got[starts[i]]);
      const std::size_t trail_at = alone_starts[code & 0xFF];
      if (alone_starts[(code & 0xFF) + 1] - trail_at == 2 &&
          static_cast<char16_t>(alone[trail_at]) == unit) {
        unit = DecodeOne(932, pair, 2);
      }
    }
    // The default character (KATAKANA MIDDLE DOT) stands for a pair that is
    // no character; only 0x81 0x45 is that dot itself.
    if (unit == u'\u30FB' && code != 0x8145) unit = 0;
    if (unit == u'\uFFFD') unit = 0;
    table[code] = unit;
  }
  return table;
}

}  // namespace toshokan

#include "encoding/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

/// One iconv conversion descriptor, closed on scope exit.
class IconvHandle {
 public:
  /// An unusable handle (ok() false) when the C library lacks either side.
  IconvHandle(const char* to, const char* from)
      : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

  /// Converts exactly the `size` bytes at `in` as one character; returns the
  /// number of output bytes, or 0 when they are not exactly one character.
  std::size_t ConvertOne(const unsigned char* in, std::size_t size,
                         unsigned char* out, std::size_t capacity) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
    char* in_ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = size;
    std::size_t out_left = capacity;
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) ==
            static_cast<std::size_t>(-1) ||
        in_left != 0) {
      return 0;
    }
    return capacity - out_left;
  }

 private:
  iconv_t cd_;
};

bool IsLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

/// Every pair of a lead and a trail byte, in ascending order.
std::vector<std::uint16_t> Cp932Pairs() {
  std::vector<std::uint16_t> pairs;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (IsTrailByte(trail)) pairs.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
    }
  }
  return pairs;
}

/// The table asked of iconv one pair at a time: slow, but it needs nothing
/// of the converter beyond converting one character.
std::vector<char16_t> LoadPairByPair(IconvHandle& cd, const std::vector<std::uint16_t>& pairs) {
  std::vector<char16_t> table(kCp932TableSize);
  for (const std::uint16_t code : pairs) {
    const unsigned char pair[2] = {static_cast<unsigned char>(code >> 8),
                                   static_cast<unsigned char>(code & 0xFF)};
    unsigned char unit[4];
    if (cd.ConvertOne(pair, 2, unit, sizeof unit) == 2) {
      table[code] = static_cast<char16_t>(unit[0] | unit[1] << 8);
    }
  }
  return table;
}

/// Converts all of `bytes` in one call, skipping what is no character;
/// empty when the C library cannot skip.
std::optional<std::vector<char16_t>> ConvertSkipping(std::string_view bytes) {
  IconvHandle cd("UTF-16LE//IGNORE", "CP932");
  if (!cd.ok()) return std::nullopt;
  std::vector<unsigned char> out(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* cursor = reinterpret_cast<char*>(out.data());
  std::size_t out_left = out.size();
  // A skipping conversion reports EILSEQ once it has skipped something;
  // some versions stop there and go on when called again.
  for (int calls = 0; in_left > 0 && calls < 64; ++calls) {
    const std::size_t before = in_left;
    if (iconv(cd.get(), &in, &in_left, &cursor, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno != EILSEQ || in_left == before) return std::nullopt;
  }
  if (in_left != 0) return std::nullopt;
  std::vector<char16_t> units((out.size() - out_left) / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(out[2 * i] | out[2 * i + 1] << 8);
  }
  return units;
}

/// Where each LF-ended line of `units` starts, and one past the last line's
/// end; empty unless there are exactly `lines` lines.
std::optional<std::vector<std::size_t>> LineStarts(const std::vector<char16_t>& units,
                                                   std::size_t lines) {
  std::vector<std::size_t> starts;
  starts.reserve(lines + 1);
  starts.push_back(0);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'\n') starts.push_back(i + 1);
  }
  if (starts.size() != lines + 1) return std::nullopt;
  return starts;
}

/// The whole table in one conversion: each pair on a line of its own, so
/// that what a pair gives can be told from its neighbours' even where the
/// conversion skips a pair that is no character. A skipped lead byte may
/// leave its trail byte read as a character of its own; a pair that gives
/// just what its trail byte gives alone is asked for once more by itself.
std::optional<std::vector<char16_t>> LoadInOnePass(const std::vector<std::uint16_t>& pairs) {
  std::string trails;
  for (int trail = 0; trail < 0x100; ++trail) {
    trails += static_cast<char>(IsTrailByte(trail) ? trail : ' ');
    trails += '\n';
  }
  std::string lines;
  lines.reserve(pairs.size() * 3);
  for (const std::uint16_t code : pairs) {
    lines += static_cast<char>(code >> 8);
    lines += static_cast<char>(code & 0xFF);
    lines += '\n';
  }
  const std::optional<std::vector<char16_t>> alone = ConvertSkipping(trails);
  const std::optional<std::vector<char16_t>> got = ConvertSkipping(lines);
  if (!alone || !got) return std::nullopt;
  const auto alone_starts = LineStarts(*alone, 0x100);
  const auto starts = LineStarts(*got, pairs.size());
  if (!alone_starts || !starts) return std::nullopt;
  IconvHandle one("UTF-16LE", "CP932");
  if (!one.ok()) return std::nullopt;
  std::vector<char16_t> table(kCp932TableSize);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // One unit and the LF, or the pair is no character.
    if ((*starts)[i + 1] - (*starts)[i] != 2) continue;
    const char16_t unit = (*got)[(*starts)[i]];
    const std::uint16_t code = pairs[i];
    const std::size_t trail_at = (*alone_starts)[code & 0xFF];
    const bool as_trail_alone = (*alone_starts)[(code & 0xFF) + 1] - trail_at == 2 &&
                                (*alone)[trail_at] == unit;
    if (as_trail_alone) {
      const unsigned char pair[2] = {static_cast<unsigned char>(code >> 8),
                                     static_cast<unsigned char>(code & 0xFF)};
      unsigned char one_unit[4];
      if (one.ConvertOne(pair, 2, one_unit, sizeof one_unit) == 2) {
        table[code] = static_cast<char16_t>(one_unit[0] | one_unit[1] << 8);
      }
      continue;
    }
    table[code] = unit;
  }
  return table;
}

}  // namespace

std::vector<char16_t> LoadCp932DoubleByteTable() {
  IconvHandle cd("UTF-16LE", "CP932");
  if (!cd.ok()) {
    throw RunError(kExitUsage,
                   // TRANSLATORS: the C library's words for why.
                   Format(_("cannot load the Shift_JIS (code page 932) table: iconv has no "
                            "CP932 converter (%s); install the C library's gconv modules"),
                          {std::strerror(errno)}));
  }
  const std::vector<std::uint16_t> pairs = Cp932Pairs();
  std::optional<std::vector<char16_t>> table = LoadInOnePass(pairs);
  return table ? std::move(*table) : LoadPairByPair(cd, pairs);
}

}  // namespace toshokan

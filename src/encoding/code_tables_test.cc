#include "encoding/code_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/code_page.h"
#include "encoding/test_text.h"

namespace toshokan {
namespace {

using test_text::Hex;
using test_text::ToShiftJis;

TEST(CodeTablesTest, KeepsNecAndIbmExtensionsInWindowsForms) {
  const struct {
    const char* name;
    std::string in;
    std::string shift_jis;
  } cases[] = {
      {"NEC row 13 and IBM kanji", "①㈱髙", Hex("8740 878a fbfc")},
      {"CP932 round trip", Hex("8740 878a fbfc"), Hex("8740 878a fbfc")},
      // Of two codes for one character the lower wins, but never a
      // NEC-selected IBM code (lead 0xED, 0xEE).
      {"duplicates", "∵Ⅰⅰ≒￢纊", Hex("81e6 8754 fa40 81e0 81ca fa5c")},
      {"NEC-selected input", Hex("90e7 9774 eeef eef9 ed40"), Hex("90e7 9774 fa40 81ca fa5c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToShiftJis(c.in), c.shift_jis);
  }
}

TEST(CodeTablesTest, Cp932TableIsTheSameOnEveryPlatform) {
  // FNV-1a over every entry, low byte first: the figure glibc's iconv and
  // Windows' code page 932 (Wine's) both give.
  const std::vector<char16_t> table = LoadCp932DoubleByteTable();
  std::uint64_t hash = 1469598103934665603ULL;
  int entries = 0;
  for (const char16_t unit : table) {
    entries += unit != 0;
    for (const int shift : {0, 8}) {
      hash ^= (unit >> shift) & 0xFF;
      hash *= 1099511628211ULL;
    }
  }
  EXPECT_EQ(table.size(), 0x10000u);
  EXPECT_EQ(entries, 9604);
  EXPECT_EQ(hash, 0x27c96dfdba615802ULL);
}

TEST(CodeTablesTest, JisX0212TableIsTheOneGeneratedFromIconv) {
  // FNV-1a over every entry, low byte first: the figure
  // scripts/make-jis-x0212-table printed for the table it wrote from glibc
  // 2.36's iconv. Both builds read this table, so both give these
  // characters; Windows' own code page 20932 has none of them.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  int entries = 0;
  for (const char16_t unit : kanji::kJisX0212Table) {
    entries += unit != 0;
    for (const int shift : {0, 8}) {
      hash ^= (unit >> shift) & 0xFF;
      hash *= 1099511628211ULL;
    }
  }
  EXPECT_EQ(entries, 6067);
  EXPECT_EQ(hash, 0x5dbdd3659a566d7eULL);

  const struct {
    const char* name;
    TextEncoding from;
    std::string in;
    std::string utf8;
  } cases[] = {
      {"EUC-JP", TextEncoding::kEucJp, Hex("8fb0a1 8fa2f1 8fb0a9 8fa2b7"), "丂№丨～"},
      {"ISO-2022-JP", TextEncoding::kIso2022Jp, Hex("1b242844 3021 2271 3029 1b2842 41"),
       "丂№丨A"},
      {"no character there", TextEncoding::kEucJp, Hex("8fa1a1 41"), "\xEF\xBF\xBD" "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertToUtf8(c.from, c.in), c.utf8);
  }
  // In Shift_JIS: a reference where code page 932 has no form, else its
  // code (丨 in the IBM extensions, not the NEC-selected copy).
  const std::string euc = "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>";
  EXPECT_EQ(ToShiftJis(euc + Hex("8fb0a1 8fa2f1 8fb0a9")),
            euc + "&#x4E02;" + Hex("8782 fa68"));
}

}  // namespace
}  // namespace toshokan

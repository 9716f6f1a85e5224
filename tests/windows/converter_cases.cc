// Runs the encoding unit tests without GoogleTest, so that a Windows build
// can be checked under Wine against the same cases as the POSIX build:
//
//   converter_cases                 every test, PASS or FAIL each
//   converter_cases --dump-tables   the platform's CP932 and JIS X 0212
//                                   tables, one entry a line, and a hash
//
// Build it with kanji_converter.cc, search_word.cc, their *_test.cc files and
// one of code_page_iconv.cc / code_page_win32.cc, with this folder first on
// the include path. Comparing the dumps of two platforms shows where their
// tables differ.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/code_page.h"

namespace {

/// FNV-1a over the entries, each as four little-endian bytes.
template <class Unit>
std::uint64_t HashTable(const std::vector<Unit>& table) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const Unit unit : table) {
    const auto value = static_cast<std::uint32_t>(unit);
    for (int shift = 0; shift < 32; shift += 8) {
      hash = (hash ^ ((value >> shift) & 0xFF)) * 1099511628211ULL;
    }
  }
  return hash;
}

int DumpTables() {
  const std::vector<char16_t> cp932 = toshokan::LoadCp932DoubleByteTable();
  int cp932_entries = 0;
  for (std::size_t code = 0; code < cp932.size(); ++code) {
    if (cp932[code] == 0) continue;
    ++cp932_entries;
    std::printf("%04X U+%04X\n", static_cast<unsigned>(code),
                static_cast<unsigned>(cp932[code]));
  }
  const std::vector<char32_t> jis_x0212 = toshokan::LoadJisX0212Table();
  int jis_x0212_entries = 0;
  for (std::size_t index = 0; index < jis_x0212.size(); ++index) {
    if (jis_x0212[index] == 0) continue;
    ++jis_x0212_entries;
    std::printf("8F%02X%02X U+%04X\n", static_cast<unsigned>(0xA1 + index / 94),
                static_cast<unsigned>(0xA1 + index % 94),
                static_cast<unsigned>(jis_x0212[index]));
  }
  std::printf("cp932 entries=%d fnv1a=%016llx\n", cp932_entries,
              static_cast<unsigned long long>(HashTable(cp932)));
  std::printf("jisx0212 entries=%d fnv1a=%016llx\n", jis_x0212_entries,
              static_cast<unsigned long long>(HashTable(jis_x0212)));
  return 0;
}

int RunTests() {
  int failed = 0;
  for (const lite::TestCase& test : lite::Registry()) {
    const int before = lite::FailureCount();
    test.body();
    const bool passed = lite::FailureCount() == before;
    failed += passed ? 0 : 1;
    std::printf("%s %s.%s\n", passed ? "PASS" : "FAIL", test.suite, test.name);
  }
  std::printf("%d of %zu tests failed\n", failed, lite::Registry().size());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--dump-tables") == 0) return DumpTables();
  return RunTests();
}

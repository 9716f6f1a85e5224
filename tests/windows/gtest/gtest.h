// The few GoogleTest macros the encoding tests use, so that those very tests
// run in a Windows build under Wine, where there is no GoogleTest. Only
// converter_cases.cc puts this folder on the include path.
#ifndef TOSHOKAN_TESTS_WINDOWS_GTEST_GTEST_H_
#define TOSHOKAN_TESTS_WINDOWS_GTEST_GTEST_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lite {

// Holds bare pointers: TEST passes string literals and a static function, which last as long as
// the program.
struct TestCase {
  const char* suite;
  const char* name;
  void (*body)();
};

// A static inside a function is built at the first call, so registrars in different source files
// can add tests during start-up in whatever order they run.
inline std::vector<TestCase>& Registry() {
  static std::vector<TestCase> tests;
  return tests;
}

inline std::vector<std::string>& Traces() {
  static std::vector<std::string> traces;
  return traces;
}

// Returned by reference for Expect to raise; the runner compares it before and after a test to
// decide PASS or FAIL.
inline int& FailureCount() {
  static int count = 0;
  return count;
}

struct Registrar {
  Registrar(const char* suite, const char* name, void (*body)()) {
    Registry().push_back({suite, name, body});
  }
};

// Works as a stack: the message is listed with each failure until the enclosing scope ends.
struct ScopedTrace {
  explicit ScopedTrace(std::string message) { Traces().push_back(std::move(message)); }
  ~ScopedTrace() { Traces().pop_back(); }
};

/// A value as text: strings with their non-printable bytes as \xHH.
template <class T>
std::string Show(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    std::string shown = "\"";
    for (const char c : std::string_view(value)) {
      const auto byte = static_cast<unsigned char>(c);
      // Quotes and backslashes are escaped too, so a backslash in the data, shown as \x5C, cannot
      // be mistaken for the start of an escape.
      if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
        shown += c;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
      }
    }
    return shown + "\"";
  } else if constexpr (std::is_arithmetic_v<T>) {
    // A char is promoted to int here, so 'A' shows as 65.
    return std::to_string(value);
  } else {
    return "(value)";
  }
}

// Records a failure and returns, so the rest of the test still runs.
inline void Expect(bool ok, const char* check, const std::string& left,
                   const std::string& right, const char* file, int line) {
  if (ok) return;
  ++FailureCount();
  std::printf("%s:%d: failed: %s\n  left:  %s\n  right: %s\n", file, line, check,
              left.c_str(), right.c_str());
  for (const std::string& trace : Traces()) std::printf("  case: %s\n", trace.c_str());
}

}  // namespace lite

// Two steps are needed: operands of ## are not expanded, so a single macro would paste the word
// __LINE__ instead of the number.
#define LITE_JOIN2(a, b) a##b
#define LITE_JOIN(a, b) LITE_JOIN2(a, b)

// Ends with the head of the body function, so the braces after TEST(...) become its definition.
#define TEST(suite, name)                                                     \
  static void suite##_##name##_Body();                                        \
  static const ::lite::Registrar suite##_##name##_registrar(#suite, #name,    \
                                                            suite##_##name##_Body); \
  static void suite##_##name##_Body()

#define SCOPED_TRACE(message) \
  const ::lite::ScopedTrace LITE_JOIN(lite_trace_, __LINE__){std::string(message)}

// Evaluates a and b twice, once to compare and once to show, so arguments should have no side
// effects.
#define LITE_EXPECT_BINARY(a, b, op)                                                 \
  ::lite::Expect((a)op(b), #a " " #op " " #b, ::lite::Show(a), ::lite::Show(b), \
                 __FILE__, __LINE__)

#define EXPECT_EQ(a, b) LITE_EXPECT_BINARY(a, b, ==)
#define EXPECT_NE(a, b) LITE_EXPECT_BINARY(a, b, !=)
#define EXPECT_TRUE(a) ::lite::Expect(static_cast<bool>(a), #a, "false", "true", __FILE__, __LINE__)
#define EXPECT_FALSE(a) ::lite::Expect(!(a), "!" #a, "true", "false", __FILE__, __LINE__)

#endif  // TOSHOKAN_TESTS_WINDOWS_GTEST_GTEST_H_

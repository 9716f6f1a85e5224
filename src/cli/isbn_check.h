#ifndef TOSHOKAN_CLI_ISBN_CHECK_H_
#define TOSHOKAN_CLI_ISBN_CHECK_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

/// The check digit of an ISBN as typed, and the one its other digits call for.
struct CheckDigit {
  char given;     // '0'-'9' or 'X'
  char expected;  // '0'-'9' or 'X'
};

/// For a 10- or 13-digit ISBN as a person types it (single hyphens or spaces
/// between the characters allowed; an ISBN-10 may end in X), its check digit
/// and the one it should have. Nothing for any other text.
std::optional<CheckDigit> ExamineIsbn(std::string_view typed);

/// One message per ISBN of the comma-separated list whose check digit is
/// wrong, naming the ISBN as typed and the digit it should end in.
std::vector<std::string> CheckDigitWarnings(std::string_view isbn_list);

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_ISBN_CHECK_H_

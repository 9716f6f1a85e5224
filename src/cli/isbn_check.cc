/*
 * Works out the check digit an ISBN should end in and words a warning where the typed one differs.
 * CheckDigitWarnings cuts the list at its commas and passes each piece to ExamineIsbn; a piece
 * without an ISBN's form gives no verdict and so no warning.
 */
#include "cli/isbn_check.h"

#include "base/messages.h"

namespace toshokan {

std::optional<CheckDigit> ExamineIsbn(std::string_view typed) {
  std::string digits;
  bool after_separator = true;  // a separator may not lead
  for (char c : typed) {
    if (c == '-' || c == ' ') {
      if (after_separator) return std::nullopt;
      after_separator = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == 'X' || c == 'x') {
      digits += 'X';
    } else {
      return std::nullopt;
    }
    after_separator = false;
  }
  if (after_separator) return std::nullopt;  // empty, or a separator trails
  // find gives the first X, so an X before the tenth place is refused even when another one ends
  // the number.
  const std::size_t x = digits.find('X');
  if (x != std::string::npos && !(digits.size() == 10 && x == 9)) {
    return std::nullopt;
  }

  const char given = digits.empty() ? '\0' : digits.back();
  if (digits.size() == 10) {
    int sum = 0;
    // The weights run from 10 down to 2. 433492694 sums to 242, 242 % 11 is 0, and the outer % 11
    // below turns 11 into 0.
    for (int i = 0; i < 9; ++i) sum += (digits[i] - '0') * (10 - i);
    const int check = (11 - sum % 11) % 11;
    return CheckDigit{given, check == 10 ? 'X' : static_cast<char>('0' + check)};
  }
  if (digits.size() == 13) {
    int sum = 0;
    // The weights alternate 1 and 3. 978433492694 gives 35 + 3 * 33 = 134, so the check digit is
    // 10 - 4 = 6; the outer % 10 turns 10 into 0.
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return CheckDigit{given, static_cast<char>('0' + (10 - sum % 10) % 10)};
  }
  return std::nullopt;
}

std::vector<std::string> CheckDigitWarnings(std::string_view isbn_list) {
  std::vector<std::string> warnings;
  while (true) {
    const std::size_t comma = isbn_list.find(',');
    // For the last piece comma is npos, and substr then takes all that is left.
    const std::string_view item = isbn_list.substr(0, comma);
    if (std::optional<CheckDigit> check = ExamineIsbn(item);
        check && check->given != check->expected) {
      // TRANSLATORS: the ISBN as typed, the check digit it should end in.
      warnings.push_back(
          Format(_("ISBN %s has a wrong check digit: it should end in %s (sent "
                   "as typed)"),
                 {item, std::string(1, check->expected)}));
    }
    if (comma == std::string_view::npos) break;
    isbn_list.remove_prefix(comma + 1);
  }
  return warnings;
}

}  // namespace toshokan

#include "retrieval/convert_and_scan.h"

#include <climits>
#include <cstdio>

#include "encoding/kanji_converter.h"
#include "retrieval/api_vocabulary.h"
#include "retrieval/atomic_file.h"
#include "retrieval/tokenizer.h"
#include "run/run_error.h"

namespace toshokan {
namespace {

constexpr std::string_view kScanSeparators = "<>\n";

bool Contains(std::string_view token, std::string_view word) {
  return token.find(word) != std::string_view::npos;
}

// Decimal conversion as the C library does it: leading white space, an
// optional sign, digits; no digits gives 0. Clamped to int.
int ParseDecimal(std::string_view token) {
  std::size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
  };
  while (i < token.size() && is_space(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10 + (token[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int ScanResponse(std::string_view text, QuerySettings& query,
                 Console& console) {
  int continue_value = 1;
  Tokenizer tokens(text, kScanSeparators);
  std::string_view token;
  while (tokens.Next(&token)) {
    if (token.front() == '/') continue;
    if (Contains(token, api::kSessionElement)) {
      std::string_view value;
      if (!tokens.Next(&value)) break;
      if (value.size() > kSessionLimit) {
        throw RunError(kExitService,
                       "the service sent a session identifier of " +
                           std::to_string(value.size()) +
                           " characters; at most " +
                           std::to_string(kSessionLimit) + " fit");
      }
      query.session.assign(value);
    } else if (Contains(token, api::kContinueElement)) {
      std::string_view value;
      if (!tokens.Next(&value)) break;
      continue_value = ParseDecimal(value);
      char line[32];
      int length = std::snprintf(line, sizeof line, "continue:%d\n",
                                 continue_value);
      console.Print(std::string_view(line, static_cast<std::size_t>(length)));
    }
  }
  return continue_value;
}

int ConvertAndScan(ResponseText response, std::size_t row, RequestKind kind,
                   QuerySettings& query, Console& console,
                   std::span<const EndpointRow> table) {
  KanjiConverter converter;
  converter.SetNkfOption("-s -d");
  std::string converted = converter.NkfConvert(response.text);
  // The answer is no longer needed; free it before the scan so a big answer
  // is held once, not twice.
  response = ResponseText();

  // A session identifier that does not fit is found before the file is
  // written, so no file of a broken answer replaces a good one.
  int continue_value = ScanResponse(converted, query, console);

  bool write = kind == RequestKind::kFirst
                   ? !(row == kCheckRow && continue_value != 0)
                   : continue_value == 0;
  if (write) {
    std::string_view text(converted);
    text = text.substr(0, text.find('\0'));
    WriteFileAtomically(table[row].text_file, text, AtomicFile::Mode::kText);
  }
  return continue_value;
}

}  // namespace toshokan

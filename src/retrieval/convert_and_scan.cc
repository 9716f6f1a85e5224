#include "retrieval/convert_and_scan.h"

#include <climits>
#include <cstdio>

#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "retrieval/api_vocabulary.h"
#include "retrieval/atomic_file.h"
#include "retrieval/tokenizer.h"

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

ResponseScanner::ResponseScanner(QuerySettings& query, Console& console)
    : query_(query), console_(console) {}

void ResponseScanner::Feed(std::string_view piece) {
  Tokenizer tokens(piece, kScanSeparators);
  if (!carry_.empty()) {
    // The token cut at the end of the last piece runs on to this piece's
    // first separator.
    std::size_t end = tokens.FindSeparator(0);
    carry_.append(piece.substr(0, end));
    if (end == piece.size()) return;
    std::string token = std::move(carry_);
    carry_.clear();
    Take(token);
    tokens.Rewind(end);
  }
  std::string_view token;
  while (tokens.Next(&token)) {
    if (token.data() + token.size() == piece.data() + piece.size()) {
      carry_.assign(token);  // may go on in the next piece
      break;
    }
    Take(token);
  }
}

int ResponseScanner::Finish() {
  if (!carry_.empty()) {
    std::string token = std::move(carry_);
    carry_.clear();
    Take(token);
  }
  return continue_value_;
}

void ResponseScanner::Take(std::string_view token) {
  switch (expecting_) {
    case Expecting::kSession:
      expecting_ = Expecting::kNothing;
      if (token.size() > kSessionLimit) {
        throw RunError(kExitService,
                       "the service sent a session identifier of " +
                           std::to_string(token.size()) +
                           " characters; at most " +
                           std::to_string(kSessionLimit) + " fit");
      }
      query_.session.assign(token);
      return;
    case Expecting::kContinue: {
      expecting_ = Expecting::kNothing;
      continue_value_ = ParseDecimal(token);
      char line[32];
      int length = std::snprintf(line, sizeof line, "continue:%d\n",
                                 continue_value_);
      console_.Print(std::string_view(line, static_cast<std::size_t>(length)));
      return;
    }
    case Expecting::kNothing:
      break;
  }
  // The value token of a session or continue element is not examined itself;
  // a closing tag does not count.
  if (token.front() == '/') return;
  if (Contains(token, api::kSessionElement)) {
    expecting_ = Expecting::kSession;
  } else if (Contains(token, api::kContinueElement)) {
    expecting_ = Expecting::kContinue;
  }
}

int ScanResponse(std::string_view text, QuerySettings& query,
                 Console& console) {
  ResponseScanner scanner(query, console);
  scanner.Feed(text);
  return scanner.Finish();
}

int ConvertAndScan(ResponseText response, std::size_t row, RequestKind kind,
                   QuerySettings& query, Console& console,
                   std::span<const EndpointRow> table) {
  KanjiConverter converter;
  converter.SetNkfOption("-s -d");
  // The converted text goes straight to the scan and to a temporary text
  // file, piece by piece, so a big answer is never held a second time. The
  // file is kept only when the write rule says so; a session identifier
  // that does not fit throws before anything is kept.
  ResponseScanner scanner(query, console);
  AtomicFile file(table[row].text_file, AtomicFile::Mode::kText);
  bool ended = false;  // the text ends at a NUL byte, if one slips through
  converter.NkfConvert(response.text, [&](std::string_view piece) {
    scanner.Feed(piece);
    if (ended) return;
    std::size_t nul = piece.find('\0');
    if (nul != std::string_view::npos) {
      piece = piece.substr(0, nul);
      ended = true;
    }
    file.Write(piece);
  });
  response = ResponseText();
  int continue_value = scanner.Finish();

  bool write = kind == RequestKind::kFirst
                   ? !(row == kCheckRow && continue_value != 0)
                   : continue_value == 0;
  if (write) file.Commit();
  return continue_value;
}

}  // namespace toshokan

#include "retrieval/http/client_message.h"

#include <algorithm>

#include "base/messages.h"
#include "base/trim.h"

namespace toshokan {
namespace {

// Quotes and angle brackets end a word as blanks do, so an address quoted in a message loses its
// query but keeps its closing quote.
bool IsUrlChar(char c) {
  return c > ' ' && c != '"' && c != '\'' && c != '<' && c != '>' && c != 0x7f;
}

// The value of the address's appkey query key, or nothing.
std::string_view AppKeyOf(std::string_view address) {
  std::size_t query = address.find('?');
  // Looks only right after the '?' or an '&', so a key such as myappkey is passed over; the first
  // match is the one returned.
  while (query != std::string_view::npos) {
    std::string_view rest = address.substr(query + 1);
    if (rest.substr(0, 7) == "appkey=") {
      rest.remove_prefix(7);
      return rest.substr(0, rest.find_first_of("&#"));
    }
    query = address.find('&', query + 1);
  }
  return {};
}

// The length of the UTF-8 sequence at the start of `text` and its code
// point, or 0 when none starts there.
std::size_t Utf8Sequence(std::string_view text, char32_t* code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs a non-empty `text`, which the loops of both callers ensure.
  const unsigned char lead = byte(0);
  // 0xc0 and 0xc1 could start only overlong forms, and 0xf5 upward only values past U+10FFFF, so
  // they get length 0 like a stray continuation byte.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2
                       : lead >= 0xe0 && lead <= 0xef                ? 3
                       : lead >= 0xf0 && lead <= 0xf4                ? 4
                                                                     : 0;
  if (length == 0 || length > text.size()) return 0;
  // The shift leaves the payload bits of the lead: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For
  // e8 a8 ad the value goes 0x8, 0x228, 0x8a2d.
  char32_t value = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // `kLeast` is indexed by length: e0 80 80 decodes to 0, which is under 0x800, and is refused.
  if (value < kLeast[length] || (value >= 0xd800 && value <= 0xdfff) ||
      value > 0x10ffff) {
    return 0;
  }
  *code_point = value;
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  char32_t ignored = 0;
  while (!text.empty()) {
    std::size_t length = Utf8Sequence(text, &ignored);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  // The whole text is judged before any of it is shown, so one bad sequence anywhere sends all of
  // it down the bytewise path.
  if (!IsUtf8(text)) {
    // Some other encoding (a Latin-1 or Shift_JIS file name): only its ASCII
    // controls are known for what they are.
    for (char c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      shown.push_back(u < 0x20 || u == 0x7f ? '?' : c);
    }
    return shown;
  }
  while (!text.empty()) {
    char32_t code_point = 0;
    // Not 0 here, since IsUtf8 accepted the same text; the loop therefore moves on each time.
    std::size_t length = Utf8Sequence(text, &code_point);
    // A C1 control is two bytes but gives one '?': c2 9b decodes to U+009B and is replaced, while
    // c2 a0 decodes to U+00A0 and stays.
    if (code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f)) {
      shown.push_back('?');
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

std::string ServiceTextForMessage(std::string_view text) {
  const auto masked = [](char32_t c) {
    return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f);
  };
  std::string shown;
  shown.reserve(text.size());
  if (!IsUtf8(text)) {
    for (char c : text) {
      shown.push_back(masked(static_cast<unsigned char>(c)) ? '?' : c);
    }
    return shown;
  }
  while (!text.empty()) {
    char32_t code_point = 0;
    const std::size_t length = Utf8Sequence(text, &code_point);
    if (masked(code_point)) {
      shown.push_back('?');
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

std::string ReasonPhraseForMessage(std::string_view phrase) {
  constexpr std::size_t kLongest = 60;
  phrase = phrase.substr(0, phrase.find_first_of("\r\n"));
  if (phrase.size() > kLongest) {
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(phrase[cut]) & 0xc0) == 0x80) --cut;
    phrase = phrase.substr(0, cut);
  }
  std::string shown = ServiceTextForMessage(phrase);
  while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.pop_back();
  return shown;
}

namespace {

std::string_view Trimmed(std::string_view value) { return Trim(value, kSpaceAndLineEnds); }

// Signs, inner blanks and the empty string fail, so a caller may then treat each character as a
// digit.
bool IsDecimal(std::string_view value) {
  return !value.empty() &&
         value.find_first_not_of("0123456789") == std::string_view::npos;
}

// Calls `each` with every item of comma-separated lists, trimmed.
template <typename F>
void ForEachListItem(const std::vector<std::string>& fields, F each) {
  for (std::string_view values : fields) {
    while (true) {
      const std::size_t comma = values.find(',');
      // An empty field still gives one empty item, and "a," gives "a" and an empty one. Without a
      // comma, substr gets npos and takes the rest.
      each(Trimmed(values.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      values.remove_prefix(comma + 1);
    }
  }
}

// A coding's name as a message may show it: a short plain token, or nothing.
std::string ShownCoding(std::string_view coding) {
  coding = Trimmed(coding.substr(0, coding.find(';')));
  // The name comes from the answer, so it is repeated only when it is at most 20 plain characters;
  // an escape sequence must not get into the message.
  const bool plain =
      !coding.empty() && coding.size() <= 20 &&
      coding.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789-._") == std::string_view::npos;
  // The space belongs to the name, so that FramingProblem's sentence reads right with or without
  // one.
  return plain ? " \"" + std::string(coding) + "\"" : std::string();
}

bool IsAcceptedCoding(std::string_view coding) {
  std::string lower;
  for (char c : Trimmed(coding.substr(0, coding.find(';')))) {
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // An empty item, such as a trailing comma leaves, names no coding and is let through.
  return lower.empty() || lower == "identity" || lower == "chunked";
}

}  // namespace

// Compares digits as text, so a length too large for an integer type needs no special care. An
// empty value counts as a value: "12" and "" disagree, while no fields at all do not.
bool ContentLengthsDisagree(const std::vector<std::string>& fields) {
  std::string_view first;
  bool seen = false;
  for (std::string_view values : fields) {
    while (true) {
      std::size_t comma = values.find(',');
      std::string_view value = Trimmed(values.substr(0, comma));
      // Leading zeros do not make another number.
      while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
      if (!seen) {
        first = value;
        seen = true;
      } else if (value != first) {
        return true;
      }
      if (comma == std::string_view::npos) break;
      values.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::optional<std::string> FramingProblem(const FramingFields& fields) {
  bool decimal = true;
  ForEachListItem(fields.content_lengths,
                  [&](std::string_view value) { decimal = decimal && IsDecimal(value); });
  if (!decimal) {
    return _("the answer's head gives a Content-Length that is not a decimal number");
  }
  if (ContentLengthsDisagree(fields.content_lengths)) {
    return _("the answer's head gives two different Content-Length values");
  }
  // TRANSLATORS: after "coding" comes a space and the coding's name in
  // quotes, or nothing where the name cannot be shown.
  for (const auto& [list, line] :
       {std::pair{&fields.content_encodings,
                  N_("the answer comes in the content coding%s, which was not asked for")},
        std::pair{&fields.transfer_encodings,
                  N_("the answer comes in the transfer coding%s, which was not asked for")}}) {
    std::optional<std::string> refused;
    ForEachListItem(*list, [&](std::string_view coding) {
      if (!refused && !IsAcceptedCoding(coding)) refused = ShownCoding(coding);
    });
    if (refused) {
      return Format(_(line), {*refused});
    }
  }
  return std::nullopt;
}

std::string ShownServiceText(std::string_view text) {
  if (CurrentMessageLanguage() == MessageLanguage::kEnglish || IsUtf8(text)) {
    return std::string(text);
  }
  // Bytes of some other encoding would leave a UTF-8 line neither one nor
  // the other; only their ASCII is known for what it is.
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return shown;
}

std::optional<long> RetryAfterSeconds(std::string_view value) {
  value = Trimmed(value);
  if (!IsDecimal(value)) return std::nullopt;
  long seconds = 0;
  for (char c : value) {
    seconds = seconds * 10 + (c - '0');
    // Checked after each digit, so at most 31,622,400 goes into the next multiplication; times ten
    // plus nine that is 316,224,009, which fits a 32-bit long.
    if (seconds > 86400L * 366) return 86400L * 366;  // far beyond any wait kept
  }
  return seconds;
}

std::string PrintableLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Messages of the client may quote an address (a redirect target, the
// request itself); its query holds the application key, so every query is
// cut out. Hosts stay: they tell a person where the trouble was.
std::string ScrubClientMessage(std::string_view message, std::string_view address) {
  // A TAB is no control a terminal obeys: it stays, as in service text.
  std::string text;
  for (std::size_t start = 0; start <= message.size();) {
    const std::size_t tab = std::min(message.find('\t', start), message.size());
    text += PrintableLine(message.substr(start, tab - start));
    if (tab < message.size()) text += '\t';
    start = tab + 1;
  }
  std::string_view key = AppKeyOf(address);
  if (key.size() >= 4) {
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at)) {
      text.replace(at, key.size(), "***");
    }
  }
  std::string scrubbed;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!IsUrlChar(text[at])) {
      scrubbed.push_back(text[at++]);
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && IsUrlChar(text[end])) ++end;
    std::string_view word(text.data() + at, end - at);
    std::size_t cut = word.find('?');
    if (word.find("://") != std::string_view::npos && cut != std::string_view::npos) {
      word = word.substr(0, cut);
    }
    std::size_t key = word.find("appkey=");
    if (key != std::string_view::npos) word = word.substr(0, key + 7);
    scrubbed.append(word);
    if (key != std::string_view::npos) scrubbed.append("***");
    at = end;
  }
  return scrubbed;
}

}  // namespace toshokan

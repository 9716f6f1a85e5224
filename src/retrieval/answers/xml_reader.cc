/*
 * Prepares XML text around a parser: it settles the head of a document, looks up attributes,
 * resolves references in a string, and rewrites references above U+FFFF as UTF-8 while a document
 * streams through. The two head functions return false to ask for more bytes and true once the
 * head is settled. The streaming writer takes its pieces in order, the final one marked as last.
 * Between pieces it carries the section it is in, a held-back tail and the line and column
 * reached, so a construct cut between two pieces is treated as if it were whole. Malformed
 * references end in an XmlSyntaxError placed in the input text.
 */
#include "retrieval/answers/xml_reader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace toshokan {
namespace {

// The four characters XML counts as white space; std::isspace would take more and depends on the
// locale.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A declaration longer than this is no declaration a service writes; such
// text is left to the parser to judge.
constexpr std::size_t kLongestDeclaration = 4096;

}  // namespace

// The pointer leads into `attributes` and lasts no longer than that value does. nullptr means
// absent, which differs from an attribute with an empty value.
const std::string* XmlEvent::Attribute(std::string_view wanted) const {
  for (const XmlAttribute& attribute : attributes) {
    if (attribute.name == wanted) return &attribute.value;
  }
  return nullptr;
}

// Puts UTF-8 in place of the encoding name in the declaration, if there is one that names an
// encoding. Anything unusual leaves `head` unchanged and returns true, so that the parser judges
// it.
bool RenameDeclaredEncoding(std::string& head, bool complete) {
  constexpr std::string_view kOpen = "<?xml";
  const std::string_view text = head;
  // The byte after the five opening ones is needed as well, hence `<=`: it tells the declaration
  // from an instruction whose longer name begins the same way, such as xml-stylesheet.
  if (text.size() <= kOpen.size()) {
    // Too short to tell unless nothing more comes.
    return complete || !kOpen.starts_with(text);
  }
  if (!text.starts_with(kOpen) || !IsXmlSpace(text[kOpen.size()])) return true;
  const std::size_t end = text.find("?>", kOpen.size());
  // Waiting stops at kLongestDeclaration, so a declaration that never closes cannot make the
  // caller collect text without end.
  if (end == std::string_view::npos) {
    return complete || text.size() >= kLongestDeclaration;
  }
  const std::string_view declaration = text.substr(0, end);
  std::size_t at = kOpen.size();
  for (;;) {
    at = declaration.find("encoding", at);
    if (at == std::string_view::npos) return true;
    // Only a word after white space is an attribute name. The search starts at 5, so `at - 1` is
    // always a valid index.
    if (IsXmlSpace(declaration[at - 1])) break;
    at += 8;
  }
  std::size_t i = at + 8;
  while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
  if (i == declaration.size() || declaration[i] != '=') return true;
  ++i;
  while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
  if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
    return true;
  }
  // The value ends at the same kind of quote that opened it.
  const std::size_t close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return true;
  // With encoding="EUC-JP" the six characters between the quotes become five and the quotes stay.
  // The views above point into `head` and may dangle after this, so it has to be the last use of
  // them.
  head.replace(i + 1, close - (i + 1), "UTF-8");
  return true;
}

// Removes white space before the first markup, except before a declaration. XML allows a
// declaration only at the very start, so removing the space there would make a misplaced one look
// valid.
bool DropSpaceBeforeRoot(std::string& head, bool complete) {
  std::size_t space = 0;
  while (space < head.size() && IsXmlSpace(head[space])) ++space;
  if (space == 0) return true;
  // Nothing but space so far: what follows decides whether it may go, so more is asked for unless
  // the text is complete.
  if (space == head.size()) return complete;
  constexpr std::string_view kOpen = "<?xml";
  const std::string_view rest = std::string_view(head).substr(space);
  // The rest may still grow into a declaration, so it is too early to erase.
  if (rest.size() <= kOpen.size() && kOpen.starts_with(rest) && !complete) {
    return false;
  }
  if (rest.size() > kOpen.size() && rest.starts_with(kOpen) &&
      IsXmlSpace(rest[kOpen.size()])) {
    return true;
  }
  head.erase(0, space);
  return true;
}

namespace {

// Needs a code point of at most 0x10FFFF that is no surrogate; both callers check that first.
// U+1F600 takes the last branch and becomes F0 9F 98 80.
void AppendUtf8(std::string& out, unsigned long code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The number a character reference &#…; at the start of `text` names (past
// U+10FFFF: 0x110000), with the reference's length; nothing when the text
// begins no such reference.
std::optional<std::pair<unsigned long, std::size_t>> NumericReference(
    std::string_view text) {
  std::size_t at = 2;  // after "&#"
  // XML knows only the small x; a capital X is met below as a character that is no digit and gives
  // nothing.
  const bool hex = at < text.size() && text[at] == 'x';
  if (hex) ++at;
  unsigned long value = 0;
  const std::size_t digits_from = at;
  for (; at < text.size() && text[at] != ';'; ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) return std::nullopt;
    // Capping at every step keeps the value from wrapping round however many digits follow, so a
    // huge number cannot pass for a small one.
    value = std::min<unsigned long>(value * (hex ? 16 : 10) + static_cast<unsigned long>(digit),
                                    0x110000);
  }
  if (at == text.size() || at == digits_from) return std::nullopt;
  // The length includes the semicolon: &#x41; gives 0x41 and 6.
  return std::make_pair(value, at + 1);
}

// Whether XML lets a document hold the character.
bool IsXmlChar(unsigned long c) {
  // Left out are most control characters, the surrogates, U+FFFE and U+FFFF. The cap 0x110000 lies
  // outside each range, so numbers that are too large are refused as well.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The longest reference written with leading zeros a service would send.
constexpr std::size_t kLongestReference = 32;

// Works on single bytes: one from 0x80 up is part of a multi-byte UTF-8 character and counts as a
// name character whichever character it is.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Where in `text`, which begins with '&', a reference as XML writes one
// (&name; &#digits; &#xhex;) is broken, whatever it names: the first byte
// that cannot stand there; nothing for a whole reference.
std::optional<std::size_t> BrokenReferenceAt(std::string_view text) {
  std::size_t at = 1;
  if (at < text.size() && text[at] == '#') {
    ++at;
    const bool hex = at < text.size() && text[at] == 'x';
    if (hex) ++at;
    const std::size_t from = at;
    while (at < text.size() &&
           ((text[at] >= '0' && text[at] <= '9') ||
            (hex && ((text[at] >= 'a' && text[at] <= 'f') ||
                     (text[at] >= 'A' && text[at] <= 'F'))))) {
      ++at;
    }
    if (at > from && at < text.size() && text[at] == ';') return std::nullopt;
    // For &#12a; this is 4, the place of the a; for &#; it is 2, as a digit is missing there. Text
    // that ends too early is broken at its size.
    return at;
  }
  if (at == text.size() || !IsNameStart(text[at])) return at;
  while (at < text.size() && IsNameChar(text[at])) ++at;
  if (at < text.size() && text[at] == ';') return std::nullopt;
  return at;
}

}  // namespace

// Goes through the text once and never looks at its own output again, so an escaped ampersand
// followed by "lt;" stays those characters and does not turn into a less-than sign.
std::string ResolveXmlReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    // With no ampersand left, `amp` is npos and this copies the whole rest before the loop ends.
    out.append(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp);
    std::size_t taken = 0;
    for (const auto& [entity, c] : kEntities) {
      if (text.starts_with(entity)) {
        out += c;
        taken = entity.size();
        break;
      }
    }
    if (taken == 0 && text.starts_with("&#")) {
      // Zero, surrogates and numbers past U+10FFFF stay as written. Other control characters are
      // resolved, which IsXmlChar would refuse.
      if (auto reference = NumericReference(text); reference && reference->first > 0 &&
          reference->first <= 0x10FFFF &&
          !(reference->first >= 0xD800 && reference->first <= 0xDFFF)) {
        AppendUtf8(out, reference->first);
        taken = reference->second;
      }
    }
    // An unknown or broken reference is kept as text. Passing over the ampersand alone makes sure
    // the loop moves on.
    if (taken == 0) {
      out += '&';
      taken = 1;
    }
    text.remove_prefix(taken);
  }
  return out;
}

// Returns the output for the held tail and this piece together, less what must wait for the next
// piece. The final call needs `last` set, or a held tail is never released.
std::string AstralReferenceWriter::Feed(std::string_view piece, bool last) {
  Pass pass{std::move(held_), {}, 0, last};
  // A moved-from string has no specified content, so it is emptied explicitly.
  held_.clear();
  pass.text.append(piece);
  pass.out.reserve(pass.text.size());
  bool going = true;
  while (going && pass.at < pass.text.size()) {
    // Inside CDATA, comments and instructions an ampersand is plain text, so nothing there is
    // looked at but the end mark.
    if (state_ != State::kMarkup) {
      going = PassSection(pass);
      continue;
    }
    const std::size_t next = pass.text.find_first_of("<&", pass.at);
    if (next == std::string::npos) break;
    pass.out.append(pass.text, pass.at, next - pass.at);
    pass.at = next;
    going = pass.text[next] == '<' ? TakeOpening(pass) : TakeReference(pass);
  }
  // When `going` is false, Hold has already stored the tail and counted what came before it; doing
  // this as well would write and count text twice.
  if (going) {
    pass.out.append(pass.text, pass.at, std::string::npos);
    Count(pass.text);
  }
  return std::move(pass.out);
}

void AstralReferenceWriter::Hold(Pass& pass, std::size_t from) {
  held_ = pass.text.substr(from);
  // Counts only the text before the held part, which is counted when it comes back at the front of
  // the next pass.
  Count(std::string_view(pass.text).substr(0, from));
}

bool AstralReferenceWriter::PassSection(Pass& pass) {
  const std::string_view end = state_ == State::kCdata     ? "]]>"
                               : state_ == State::kComment ? "-->"
                                                           : "?>";
  const std::size_t found = pass.text.find(end, pass.at);
  if (found == std::string::npos) {
    // The end may begin in the last bytes.
    const std::size_t keep =
        pass.last ? 0 : std::min(pass.text.size() - pass.at, end.size() - 1);
    // Up to two bytes stay back for CDATA and comments and one for instructions: a piece may end
    // in "]]" with the closing bracket first in the next. The state stays as it is, so the next
    // pass goes on searching.
    pass.out.append(pass.text, pass.at, pass.text.size() - pass.at - keep);
    Hold(pass, pass.text.size() - keep);
    return false;
  }
  pass.out.append(pass.text, pass.at, found + end.size() - pass.at);
  pass.at = found + end.size();
  state_ = State::kMarkup;
  return true;
}

bool AstralReferenceWriter::TakeOpening(Pass& pass) {
  struct Opening {
    std::string_view text;
    State state;
  };
  constexpr Opening kOpenings[] = {{"<![CDATA[", State::kCdata},
                                   {"<!--", State::kComment},
                                   {"<?", State::kInstruction}};
  const std::string_view rest = std::string_view(pass.text).substr(pass.at);
  for (const Opening& opening : kOpenings) {
    // A piece ending within an opening, even after its first character, cannot be classified yet.
    if (!pass.last && rest.size() < opening.text.size() &&
        opening.text.starts_with(rest)) {
      Hold(pass, pass.at);
      return false;
    }
    if (rest.starts_with(opening.text)) {
      pass.out.append(opening.text);
      pass.at += opening.text.size();
      state_ = opening.state;
      return true;
    }
  }
  // Only the bracket is copied and the state stays kMarkup, so references in attribute values are
  // found by the same scan as those in text.
  pass.out += '<';
  ++pass.at;
  return true;
}

bool AstralReferenceWriter::TakeReference(Pass& pass) {
  const std::string_view rest = std::string_view(pass.text).substr(pass.at);
  // A reference cut at the piece's end waits for the rest.
  if (!pass.last && rest.size() < kLongestReference &&
      rest.find(';') == std::string_view::npos) {
    Hold(pass, pass.at);
    return false;
  }
  const std::string_view reference_text = rest.substr(0, kLongestReference);
  if (rest.starts_with("&#")) {
    if (auto reference = NumericReference(reference_text)) {
      // Comes before the well-formedness check, so a complete reference to a forbidden character
      // gets this message, placed at its ampersand. Fail throws, so nothing below runs.
      if (!IsXmlChar(reference->first)) {
        Fail(pass, "reference to invalid character number", 0);
      }
      // The nine characters of &#x1F600; leave as four bytes of UTF-8. Numbers up to 0xFFFF stay
      // references for the parser to resolve.
      if (reference->first > 0xFFFF) {
        AppendUtf8(pass.out, reference->first);
        pass.at += reference->second;
        return true;
      }
    }
  }
  if (const auto broken = BrokenReferenceAt(reference_text)) {
    Fail(pass, "not well-formed (invalid token)", *broken);
  }
  // Copies the ampersand alone; the scan in Feed then copies the rest of the reference as ordinary
  // text.
  pass.out += '&';
  ++pass.at;
  return true;
}

// Said and placed as the other platform's parser says and places it.
void AstralReferenceWriter::Fail(const Pass& pass, const char* message,
                                 std::size_t past) const {
  const std::string_view before = std::string_view(pass.text).substr(0, pass.at);
  const std::size_t place = pass.at + past;
  const std::size_t line_start = before.rfind('\n');
  const auto lines = static_cast<unsigned long>(std::count(before.begin(), before.end(), '\n'));
  // Columns count bytes from 1. In "ab", newline, "cd&" the newline is at 2 and the ampersand at
  // 5, so the column is 3. With no newline yet in this pass, the bytes that earlier passes left on
  // the line are added.
  const unsigned long column =
      line_start == std::string_view::npos ? column_ + place + 1 : place - line_start;
  throw XmlSyntaxError(message, line_ + lines, column);
}

// Takes input text, not output, so that places stay true to the source after a reference has
// shrunk. `column_` is the number of bytes since the last newline: "ab", newline, "cd" leaves 5 -
// 2 - 1 = 2.
void AstralReferenceWriter::Count(std::string_view passed) {
  const std::size_t last_line_end = passed.rfind('\n');
  line_ += static_cast<unsigned long>(std::count(passed.begin(), passed.end(), '\n'));
  column_ = last_line_end == std::string_view::npos
                ? column_ + passed.size()
                : passed.size() - last_line_end - 1;
}

}  // namespace toshokan

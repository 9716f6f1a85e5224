#include "retrieval/answers/xml_reader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace toshokan {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A declaration longer than this is no declaration a service writes; such
// text is left to the parser to judge.
constexpr std::size_t kLongestDeclaration = 4096;

}  // namespace

const std::string* XmlEvent::Attribute(std::string_view wanted) const {
  for (const XmlAttribute& attribute : attributes) {
    if (attribute.name == wanted) return &attribute.value;
  }
  return nullptr;
}

bool RenameDeclaredEncoding(std::string& head, bool complete) {
  constexpr std::string_view kOpen = "<?xml";
  const std::string_view text = head;
  if (text.size() <= kOpen.size()) {
    // Too short to tell unless nothing more comes.
    return complete || !kOpen.starts_with(text);
  }
  if (!text.starts_with(kOpen) || !IsXmlSpace(text[kOpen.size()])) return true;
  const std::size_t end = text.find("?>", kOpen.size());
  if (end == std::string_view::npos) {
    return complete || text.size() >= kLongestDeclaration;
  }
  const std::string_view declaration = text.substr(0, end);
  std::size_t at = kOpen.size();
  for (;;) {
    at = declaration.find("encoding", at);
    if (at == std::string_view::npos) return true;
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
  const std::size_t close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return true;
  head.replace(i + 1, close - (i + 1), "UTF-8");
  return true;
}

bool DropSpaceBeforeRoot(std::string& head, bool complete) {
  std::size_t space = 0;
  while (space < head.size() && IsXmlSpace(head[space])) ++space;
  if (space == 0) return true;
  if (space == head.size()) return complete;
  constexpr std::string_view kOpen = "<?xml";
  const std::string_view rest = std::string_view(head).substr(space);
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

void AppendUtf8(std::string& out, unsigned long code_point) {
  out += static_cast<char>(0xF0 | (code_point >> 18));
  out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code_point & 0x3F));
}

// The number a character reference &#…; at the start of `text` names (past
// U+10FFFF: 0x110000), with the reference's length; nothing when the text
// begins no such reference.
std::optional<std::pair<unsigned long, std::size_t>> NumericReference(
    std::string_view text) {
  std::size_t at = 2;  // after "&#"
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
    value = std::min<unsigned long>(value * (hex ? 16 : 10) + static_cast<unsigned long>(digit),
                                    0x110000);
  }
  if (at == text.size() || at == digits_from) return std::nullopt;
  return std::make_pair(value, at + 1);
}

// Whether XML lets a document hold the character.
bool IsXmlChar(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The longest reference written with leading zeros a service would send.
constexpr std::size_t kLongestReference = 32;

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
    return at;
  }
  if (at == text.size() || !IsNameStart(text[at])) return at;
  while (at < text.size() && IsNameChar(text[at])) ++at;
  if (at < text.size() && text[at] == ';') return std::nullopt;
  return at;
}

}  // namespace

std::string AstralReferenceWriter::Feed(std::string_view piece, bool last) {
  std::string text = std::move(held_);
  held_.clear();
  text.append(piece);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // What ends the section being passed over.
  auto end_of = [](State state) -> std::string_view {
    switch (state) {
      case State::kCdata: return "]]>";
      case State::kComment: return "-->";
      case State::kInstruction: return "?>";
      case State::kMarkup: break;
    }
    return "";
  };
  while (at < text.size()) {
    if (state_ != State::kMarkup) {
      const std::string_view end = end_of(state_);
      const std::size_t found = text.find(end, at);
      if (found == std::string::npos) {
        // The end may begin in the last bytes.
        const std::size_t keep =
            last ? 0 : std::min(text.size() - at, end.size() - 1);
        out.append(text, at, text.size() - at - keep);
        held_ = text.substr(text.size() - keep);
        Count(std::string_view(text).substr(0, text.size() - keep));
        return out;
      }
      out.append(text, at, found + end.size() - at);
      at = found + end.size();
      state_ = State::kMarkup;
      continue;
    }
    const std::size_t next = text.find_first_of("<&", at);
    if (next == std::string::npos) {
      out.append(text, at, std::string::npos);
      Count(text);
      return out;
    }
    out.append(text, at, next - at);
    at = next;
    const std::string_view rest = std::string_view(text).substr(at);
    if (text[at] == '<') {
      struct Opening {
        std::string_view text;
        State state;
      };
      constexpr Opening kOpenings[] = {{"<![CDATA[", State::kCdata},
                                       {"<!--", State::kComment},
                                       {"<?", State::kInstruction}};
      bool opened = false;
      for (const Opening& opening : kOpenings) {
        if (!last && rest.size() < opening.text.size() &&
            opening.text.starts_with(rest)) {
          held_ = std::string(rest);
          Count(std::string_view(text).substr(0, at));
          return out;
        }
        if (rest.starts_with(opening.text)) {
          out.append(opening.text);
          at += opening.text.size();
          state_ = opening.state;
          opened = true;
          break;
        }
      }
      if (!opened) {
        out += '<';
        ++at;
      }
      continue;
    }
    // '&': a reference, maybe cut at the piece's end.
    if (!last && rest.size() < kLongestReference &&
        rest.find(';') == std::string_view::npos) {
      held_ = std::string(rest);
      Count(std::string_view(text).substr(0, at));
      return out;
    }
    // A fault `past` bytes into the reference, said and placed as the
    // other platform's parser says and places it.
    auto fail = [&](const char* message, std::size_t past) {
      const std::size_t place = at + past;
      const std::size_t line_start = text.rfind('\n', at);
      const std::size_t lines = static_cast<std::size_t>(
          std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
      const unsigned long column =
          line_start == std::string::npos ? column_ + place + 1 : place - line_start;
      throw XmlSyntaxError(message, line_ + lines, column);
    };
    if (rest.starts_with("&#")) {
      if (auto reference = NumericReference(rest.substr(0, kLongestReference))) {
        if (!IsXmlChar(reference->first)) fail("reference to invalid character number", 0);
        if (reference->first > 0xFFFF) {
          AppendUtf8(out, reference->first);
          at += reference->second;
          continue;
        }
      }
    }
    if (const auto broken = BrokenReferenceAt(rest.substr(0, kLongestReference))) {
      fail("not well-formed (invalid token)", *broken);
    }
    out += '&';
    ++at;
  }
  Count(text);
  return out;
}

void AstralReferenceWriter::Count(std::string_view passed) {
  const std::size_t last_line_end = passed.rfind('\n');
  line_ += static_cast<unsigned long>(std::count(passed.begin(), passed.end(), '\n'));
  column_ = last_line_end == std::string_view::npos
                ? column_ + passed.size()
                : passed.size() - last_line_end - 1;
}

}  // namespace toshokan

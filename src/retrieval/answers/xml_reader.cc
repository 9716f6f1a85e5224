/*
 * Finds an event's attribute by name, and rewrites the encoding in the XML declaration of a text
 * still arriving: on false the caller appends more and calls again.
 */
#include "retrieval/answers/xml_reader.h"

namespace toshokan {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A declaration longer than this is no declaration a service writes; such
// text is left to the parser to judge.
constexpr std::size_t kLongestDeclaration = 4096;

}  // namespace

const std::string* XmlEvent::Attribute(std::string_view wanted) const {
  for (const XmlAttribute& attribute : attributes) {
    // The pointer leads into this event and lasts only while its attributes stay unchanged.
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
  // Settling at the limit keeps a caller that loops until true from collecting text without end.
  if (end == std::string_view::npos) {
    return complete || text.size() >= kLongestDeclaration;
  }
  const std::string_view declaration = text.substr(0, end);
  std::size_t at = kOpen.size();
  for (;;) {
    at = declaration.find("encoding", at);
    if (at == std::string_view::npos) return true;
    // A longer name that merely ends in "encoding" is passed over; `at` is at least 5, so at - 1
    // is in range.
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
  // The quotes stay: Shift_JIS makes head four bytes shorter. This may invalidate the views into
  // head, so it comes last.
  head.replace(i + 1, close - (i + 1), "UTF-8");
  return true;
}

}  // namespace toshokan

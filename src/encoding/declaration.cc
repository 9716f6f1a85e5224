/*
 * Works out what the first bytes of a text say of its encoding, without checking that the rest is
 * valid in it. ReadPrologue looks for a byte-order mark, and only without one for an XML
 * declaration; one written in UTF-16 is narrowed first, so that the same parsing serves both
 * forms. The body between the markers is scanned for its encoding value, which DeclaredEncoding
 * matches against the known names. Anything malformed or unknown leaves the result empty instead
 * of raising an error.
 */
#include "encoding/declaration.h"

#include <string>

#include "encoding/decoders.h"

namespace toshokan::kanji {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The pseudo-attributes of the declaration at the start of `text` read as
/// ASCII ("<?xml", white space, ..., "?>"); empty when there is none.
std::optional<std::string_view> DeclarationBody(std::string_view text) {
  // Six characters are needed because text[5] is read: the white space there tells a declaration
  // from a longer target such as "<?xml-stylesheet".
  if (text.size() < 6 || !text.starts_with("<?xml") || !IsXmlSpace(text[5])) {
    return std::nullopt;
  }
  const std::size_t end = text.find("?>", 6);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(6, end - 6);
}

/// The value of the declaration's encoding pseudo-attribute; empty when the
/// declaration names none or is not well formed.
std::optional<std::string_view> EncodingAttribute(std::string_view body) {
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < body.size() && IsXmlSpace(body[i])) ++i;
  };
  for (;;) {
    skip_space();
    const std::size_t name_start = i;
    while (i < body.size() &&
           ((body[i] >= 'a' && body[i] <= 'z') || (body[i] >= 'A' && body[i] <= 'Z') ||
            (body[i] >= '0' && body[i] <= '9') || body[i] == '_' || body[i] == '-' ||
            body[i] == '.' || body[i] == ':')) {
      ++i;
    }
    // No name here means the end of the body or a stray character; this is also how the loop ends
    // when no encoding is named.
    if (i == name_start) return std::nullopt;
    const std::string_view name = body.substr(name_start, i - name_start);
    skip_space();
    if (i == body.size() || body[i] != '=') return std::nullopt;
    ++i;
    skip_space();
    if (i == body.size() || (body[i] != '"' && body[i] != '\'')) return std::nullopt;
    const char quote = body[i++];
    const std::size_t close = body.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    // The name must match in exact case, while the value is lowered later. The view returned
    // points into the caller's text.
    if (name == "encoding") return body.substr(i, close - i);
    i = close + 1;
  }
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

/// The encoding a declaration names, of those read here. `utf16` tells in
/// which form the declaration itself was written: a declaration must be
/// readable in what it declares.
std::optional<Encoding> DeclaredEncoding(std::string_view body,
                                         std::optional<Encoding> utf16) {
  const std::optional<std::string_view> value = EncodingAttribute(body);
  if (!value) return std::nullopt;
  const std::string name = AsciiLower(*value);
  // In UTF-16 the byte order is already known from the bytes, so plain "utf-16" fits either order,
  // but "utf-16le" in big-endian text gives nothing.
  if (utf16) {
    if (name == "utf-16" || (name == "utf-16le" && *utf16 == Encoding::kUtf16Le) ||
        (name == "utf-16be" && *utf16 == Encoding::kUtf16Be)) {
      return utf16;
    }
    return std::nullopt;
  }
  if (name == "utf-8") return Encoding::kUtf8;
  if (name == "shift_jis" || name == "windows-31j" || name == "cp932" ||
      name == "ms_kanji") {
    return Encoding::kCp932;
  }
  if (name == "euc-jp") return Encoding::kEucJp;
  if (name == "iso-2022-jp") return Encoding::kIso2022Jp;
  return std::nullopt;
}

/// A declaration written in UTF-16, narrowed to the ASCII it spells.
std::string NarrowUtf16(std::string_view text, bool big_endian) {
  std::string narrow;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const auto low = static_cast<unsigned char>(text[big_endian ? i + 1 : i]);
    const auto high = static_cast<unsigned char>(text[big_endian ? i : i + 1]);
    // The first unit outside 0x01-0x7F ends the copy, so "?>" is found only if all before it is
    // ASCII.
    if (high != 0 || low == 0 || low >= 0x80) break;
    narrow += static_cast<char>(low);
    if (narrow.ends_with("?>")) break;
  }
  return narrow;
}

}  // namespace

Prologue ReadPrologue(std::string_view start) {
  Prologue prologue;
  // Most texts, and every search word, are settled by their first byte.
  if (start.empty()) return prologue;
  const char first = start.front();
  // These are the first bytes of the marks and patterns tested below; a new pattern needs its
  // first byte here too. The zero byte is for big-endian "<", 00 3C.
  if (first != '\xEF' && first != '\xFF' && first != '\xFE' && first != '<' && first != '\0') {
    return prologue;
  }
  if (start.starts_with("\xEF\xBB\xBF")) {
    prologue.bom = Encoding::kUtf8;
    prologue.bom_size = 3;
  } else if (start.starts_with("\xFF\xFE")) {
    prologue.bom = Encoding::kUtf16Le;
    prologue.bom_size = 2;
  } else if (start.starts_with("\xFE\xFF")) {
    prologue.bom = Encoding::kUtf16Be;
    prologue.bom_size = 2;
  } else if (start.starts_with(std::string_view("<\0?\0", 4)) ||
             start.starts_with(std::string_view("\0<\0?", 4))) {
    const bool big_endian = start[0] == '\0';
    const std::string narrow = NarrowUtf16(start, big_endian);
    // The body is a view into narrow, which therefore has to outlive this call.
    if (const auto body = DeclarationBody(narrow)) {
      prologue.declared = DeclaredEncoding(
          *body, big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le);
    }
  } else if (const auto body = DeclarationBody(start)) {
    prologue.declared = DeclaredEncoding(*body, std::nullopt);
  }
  return prologue;
}

std::size_t BomSizeFor(Encoding encoding) {
  if (encoding == Encoding::kUtf8) return 3;
  if (IsUtf16(encoding)) return 2;
  return 0;
}

// Compares the whole of the bytes, so a mark with text after it gives false.
bool IsBomOf(Encoding encoding, std::string_view bytes) {
  switch (encoding) {
    case Encoding::kUtf8: return bytes == "\xEF\xBB\xBF";
    case Encoding::kUtf16Le: return bytes == "\xFF\xFE";
    case Encoding::kUtf16Be: return bytes == "\xFE\xFF";
    default: return false;
  }
}

}  // namespace toshokan::kanji

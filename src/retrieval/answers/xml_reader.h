#ifndef TOSHOKAN_RETRIEVAL_ANSWERS_XML_READER_H_
#define TOSHOKAN_RETRIEVAL_ANSWERS_XML_READER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

/// Hands the parser its next input: up to `capacity` bytes of UTF-8 into
/// `buffer`, returning how many; 0 only at the end of the document.
using XmlSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

struct XmlAttribute {
  std::string name;
  std::string value;
};

/// One step through a document. Text between two tags comes as one event,
/// however the parser cut it; an empty element gives a start and an end.
struct XmlEvent {
  enum class Kind { kStartElement, kEndElement, kText, kEndOfDocument };
  Kind kind = Kind::kEndOfDocument;
  std::string name;                      // start and end: the qualified name
  std::vector<XmlAttribute> attributes;  // start: in document order
  std::string text;                      // text: entities resolved, UTF-8

  /// The value of attribute `name`, or nullptr.
  const std::string* Attribute(std::string_view name) const;
};

/// A document that is not well-formed, or that carries a document type
/// declaration (answers never do; refusing them keeps entity expansion out
/// and both platforms alike). `what()` is ASCII.
class XmlSyntaxError : public std::runtime_error {
 public:
  XmlSyntaxError(const std::string& message, unsigned long line,
                 unsigned long column)
      : std::runtime_error(message), line_(line), column_(column) {}
  unsigned long line() const { return line_; }
  unsigned long column() const { return column_; }

 private:
  unsigned long line_;
  unsigned long column_;
};

/// A pull parser over UTF-8 input, whatever the document's declaration names:
/// the caller has converted the text already. Reads the source only as far as
/// the next event needs, so a document of any size passes in small pieces.
class XmlReader {
 public:
  virtual ~XmlReader() = default;
  /// The next event, valid until the next call; kEndOfDocument once the
  /// document has ended (and from then on). Throws XmlSyntaxError; what the
  /// source throws comes through as it is.
  virtual const XmlEvent& Next() = 0;
};

/// The platform's parser (expat on POSIX, XmlLite on Windows) over `source`.
std::unique_ptr<XmlReader> OpenXmlReader(XmlSource source);

/// `declaration_and_more` with the encoding named by its XML declaration, if
/// it starts with one, replaced by "UTF-8". For a parser that cannot be told
/// to ignore the declaration. Returns false (and leaves the text) while
/// the text might still be the beginning of a declaration that has not ended.
bool RenameDeclaredEncoding(std::string& declaration_and_more, bool complete);

/// Drops the white space at the start of a document without a declaration
/// (a declaration must stand first, so white space before one is left for
/// the parser to refuse). For a parser that refuses white space before the
/// document element, which others take. Returns false (and leaves the text)
/// while the text is white space that more text may follow.
bool DropSpaceBeforeRoot(std::string& head, bool complete);

/// `text` as XML reads it: the five predefined entities and each character
/// reference resolved (to UTF-8); anything else, a broken reference too,
/// stays as it is. For XML that is read as text, not parsed.
std::string ResolveXmlReferences(std::string_view text);

/// Writes character references to characters beyond U+FFFF (&#x20BB7;,
/// &#134071;) as the characters themselves, in UTF-8, wherever the parser
/// would resolve them: for a parser that cuts such a reference to 16 bits.
/// CDATA sections, comments and processing instructions are left as they
/// are. An '&' that begins no reference throws XmlSyntaxError, as the
/// other platform's parser refuses it. Text passes in pieces; a reference
/// or a section start cut between two pieces is held until the next.
class AstralReferenceWriter {
 public:
  /// The text of `piece` so far as it can be written; `last`: no more
  /// comes.
  std::string Feed(std::string_view piece, bool last);

 private:
  enum class State { kMarkup, kCdata, kComment, kInstruction };
  // One Feed: the held text and the piece, how far it is written.
  struct Pass {
    std::string text;
    std::string out;
    std::size_t at;
    bool last;
  };
  // Each takes what stands at `pass.at`; false once the rest is held.
  bool PassSection(Pass& pass);
  bool TakeOpening(Pass& pass);
  bool TakeReference(Pass& pass);
  // Holds the text from `from` on for the next piece.
  void Hold(Pass& pass, std::size_t from);
  [[noreturn]] void Fail(const Pass& pass, const char* message, std::size_t past) const;
  // Counts the lines of text passed on, for the place of a fault.
  void Count(std::string_view passed);
  State state_ = State::kMarkup;
  std::string held_;
  unsigned long line_ = 1;
  unsigned long column_ = 0;  // bytes since the last line end
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_XML_READER_H_

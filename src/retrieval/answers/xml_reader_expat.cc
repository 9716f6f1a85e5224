#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <new>
#include <vector>

#include "retrieval/answers/xml_reader.h"

#include "base/messages.h"

namespace toshokan {
namespace {

// What one call of the parser is given; its events wait in a queue until
// they are asked for. The queue's slots are used again and again, so their
// strings seldom need memory of their own.
constexpr std::size_t kPieceSize = 64 * 1024;
// The parser takes a token only once it has all of it, and scans a token
// that a piece leaves unfinished again from its start with the next piece.
// A piece that gives no event at all has been spent inside one token (an
// attribute of many megabytes, say): the next one is twice as large, so
// the token is scanned a few times over in all, never once per piece.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

class ExpatReader : public XmlReader {
 public:
  explicit ExpatReader(XmlSource source)
      // Naming UTF-8 here overrides whatever the declaration names: the
      // text was converted before it got here.
      : source_(std::move(source)), parser_(XML_ParserCreate("UTF-8")) {
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
    // Every other part of the document (comments, declarations, white space
    // around the document element) only says that the parser got on.
    XML_SetDefaultHandlerExpand(parser_, OnOther);
  }
  ~ExpatReader() override { XML_ParserFree(parser_); }
  ExpatReader(const ExpatReader&) = delete;
  ExpatReader& operator=(const ExpatReader&) = delete;

  const XmlEvent& Next() override {
    while (next_ == queued_) {
      next_ = 0;
      queued_ = 0;
      if (finished_) {
        end_ = XmlEvent();
        return end_;
      }
      ParseMore();
    }
    return queue_[next_++];
  }

 private:
  void ParseMore() {
    auto* buffer = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(piece_size_)));
    if (buffer == nullptr) throw std::bad_alloc();
    std::size_t count = 0;
    bool last = false;
    while (count < piece_size_) {
      const std::size_t got = source_(buffer + count, piece_size_ - count);
      if (got == 0) {
        last = true;
        break;
      }
      count += got;
    }
    progressed_ = false;
    if (XML_ParseBuffer(parser_, static_cast<int>(count), last) !=
        XML_STATUS_OK) {
      Fail();
    }
    if (last) finished_ = true;
    piece_size_ = progressed_ ? kPieceSize : std::min(piece_size_ * 2, kLargestPiece);
  }

  [[noreturn]] void Fail() {
    if (failure_) std::rethrow_exception(failure_);
    const unsigned long line = XML_GetCurrentLineNumber(parser_);
    const unsigned long column = XML_GetCurrentColumnNumber(parser_) + 1;
    if (doctype_seen_) {
      throw XmlSyntaxError(_("a document type declaration is not accepted"), line,
                           column);
    }
    throw XmlSyntaxError(XML_ErrorString(XML_GetErrorCode(parser_)), line,
                         column);
  }

  XmlEvent& Queue(XmlEvent::Kind kind) {
    progressed_ = true;
    if (queued_ == queue_.size()) queue_.emplace_back();
    XmlEvent& event = queue_[queued_++];
    event.kind = kind;
    return event;
  }

  void FlushText() {
    if (text_.empty()) return;
    XmlEvent& event = Queue(XmlEvent::Kind::kText);
    event.name.clear();
    event.attributes.clear();
    event.text.swap(text_);
    text_.clear();
  }

  // Nothing may be thrown through the parser's C frames: a failure in a
  // handler stops the parser and is thrown again once it has returned.
  template <class Body>
  static void Guarded(void* data, Body body) {
    auto* self = static_cast<ExpatReader*>(data);
    try {
      body(*self);
    } catch (...) {
      self->failure_ = std::current_exception();
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }

  static void XMLCALL OnStart(void* data, const XML_Char* name,
                              const XML_Char** attributes) {
    Guarded(data, [&](ExpatReader& self) {
      self.FlushText();
      XmlEvent& event = self.Queue(XmlEvent::Kind::kStartElement);
      event.name.assign(name);
      event.text.clear();
      std::size_t count = 0;
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (count == event.attributes.size()) event.attributes.emplace_back();
        event.attributes[count].name.assign(a[0]);
        event.attributes[count].value.assign(a[1]);
        ++count;
      }
      event.attributes.resize(count);
    });
  }

  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    Guarded(data, [&](ExpatReader& self) {
      self.FlushText();
      XmlEvent& event = self.Queue(XmlEvent::Kind::kEndElement);
      event.name.assign(name);
      event.attributes.clear();
      event.text.clear();
    });
  }

  static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    Guarded(data, [&](ExpatReader& self) {
      self.progressed_ = true;
      self.text_.append(text, static_cast<std::size_t>(length));
    });
  }

  static void XMLCALL OnOther(void* data, const XML_Char*, int) {
    static_cast<ExpatReader*>(data)->progressed_ = true;
  }

  static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*,
                                const XML_Char*, int) {
    auto* self = static_cast<ExpatReader*>(data);
    self->doctype_seen_ = true;
    XML_StopParser(self->parser_, XML_FALSE);
  }

  XmlSource source_;
  XML_Parser parser_;
  std::vector<XmlEvent> queue_;
  std::size_t queued_ = 0;  // slots of queue_ in use
  std::size_t next_ = 0;    // the next slot to hand out
  std::string text_;
  XmlEvent end_;
  std::size_t piece_size_ = kPieceSize;
  bool progressed_ = false;  // the last piece gave an event or passed a part
  bool finished_ = false;
  bool doctype_seen_ = false;
  std::exception_ptr failure_;
};

}  // namespace

std::unique_ptr<XmlReader> OpenXmlReader(XmlSource source) {
  return std::make_unique<ExpatReader>(std::move(source));
}

}  // namespace toshokan

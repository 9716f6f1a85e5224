#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "base/run_error.h"
#include "base/messages.h"
#include "base/windows_text.h"
#include "retrieval/answers/xml_reader.h"

namespace toshokan {
namespace {

// The reader comes from the system's own DLL, loaded when first needed, so
// the program starts (and runs without --json or --near) wherever it is
// missing.
using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateInputFunction = HRESULT(WINAPI*)(IUnknown*, IMalloc*, LPCWSTR,
                                             BOOL, LPCWSTR, IUnknown**);

struct XmlLiteEntry {
  CreateXmlReaderFunction create_reader = nullptr;
  CreateInputFunction create_input = nullptr;
};

const XmlLiteEntry& XmlLite() {
  static const XmlLiteEntry entry = [] {
    XmlLiteEntry found;
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    if (module != nullptr) {
      found.create_reader = reinterpret_cast<CreateXmlReaderFunction>(
          reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
      found.create_input = reinterpret_cast<CreateInputFunction>(
          reinterpret_cast<void*>(GetProcAddress(
              module, "CreateXmlReaderInputWithEncodingName")));
    }
    return found;
  }();
  if (entry.create_reader == nullptr || entry.create_input == nullptr) {
    throw RunError(kExitLocalFile,
                   _("cannot load the system's XML reader (xmllite.dll)"));
  }
  return entry;
}

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** Out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

/// The reader's input: pulls UTF-8 from the source as the reader asks for
/// it. The XML declaration's encoding is renamed UTF-8 first, because the
/// reader checks the name even when it is told the encoding.
class SourceStream : public ISequentialStream {
 public:
  explicit SourceStream(XmlSource source) : source_(std::move(source)) {}
  virtual ~SourceStream() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream)) {
      *out = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG capacity,
                                 ULONG* read) override {
    ULONG given = 0;
    try {
      char* out = static_cast<char*>(buffer);
      while (given < capacity) {
        if (offset_ == pending_.size()) {
          if (!Refill()) break;
          continue;
        }
        const std::size_t n =
            std::min<std::size_t>(capacity - given, pending_.size() - offset_);
        std::memcpy(out + given, pending_.data() + offset_, n);
        offset_ += n;
        given += static_cast<ULONG>(n);
      }
    } catch (...) {
      failure_ = std::current_exception();
      if (read != nullptr) *read = 0;
      return E_FAIL;
    }
    // Wine's reader garbles text, or fails, where a read cuts a piece of
    // text with characters beyond ASCII in it; a read that ends just after
    // a tag cuts no text. A text longer than a read is cut between two
    // characters at least. Windows' own reader takes any cut.
    const ULONG whole = ReadEnd(static_cast<const char*>(buffer), given);
    if (whole < given) {
      pending_.replace(0, offset_,
                       static_cast<const char*>(buffer) + whole, given - whole);
      offset_ = 0;
      given = whole;
    }
    if (read != nullptr) *read = given;
    return given == 0 ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return E_NOTIMPL;
  }

  /// What the source threw, if anything.
  std::exception_ptr failure() const { return failure_; }

 private:
  // How many of the `count` bytes at `text` to hand out: up to the last
  // '>', else up to the last whole character.
  ULONG ReadEnd(const char* text, ULONG count) const {
    if (ended_ && offset_ == pending_.size()) return count;  // the very end
    for (ULONG end = count; end > 0; --end) {
      if (text[end - 1] == '>') return end;
    }
    return WholeCharacters(text, count);
  }

  // How many of the `count` bytes at `text` end on a character boundary:
  // all of them, unless the last character is cut (and others came first).
  static ULONG WholeCharacters(const char* text, ULONG count) {
    ULONG start = count;
    ULONG trailing = 0;
    while (start > 0 && trailing < 3 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
      --start;
      ++trailing;
    }
    if (start == 0) return count;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const ULONG length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (trailing + 1 >= length || start == 1) return count;
    return start - 1;
  }

  // More text from the source; false at its end. The start of the text is
  // held back until its declaration, if any, can be judged whole.
  bool Refill() {
    if (ended_) return false;
    pending_.erase(0, offset_);
    offset_ = 0;
    do {
      char piece[16384];
      const std::size_t count = source_(piece, sizeof piece);
      if (count == 0) ended_ = true;
      pending_.append(piece, count);
      if (!head_settled_) {
        head_settled_ = RenameDeclaredEncoding(pending_, ended_);
      }
    } while (!head_settled_);
    return !pending_.empty();
  }

  XmlSource source_;
  ULONG references_ = 1;
  std::string pending_;
  std::size_t offset_ = 0;
  bool ended_ = false;
  bool head_settled_ = false;
  std::exception_ptr failure_;
};

std::string Describe(HRESULT result) {
  switch (static_cast<unsigned long>(result)) {
    case WC_E_ELEMENTMATCH: return "mismatched tag";
    case MX_E_INPUTEND: return "unclosed token";
    case WC_E_DTDPROHIBITED: return _("a document type declaration is not accepted");
    case WC_E_UNDECLAREDENTITY: return "undefined entity";
    case WC_E_XMLCHARACTER: return "not well-formed (invalid token)";
    case WC_E_ROOTELEMENT: return "junk after document element";
    default: break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "not well-formed (XmlLite error 0x%08lX)",
                static_cast<unsigned long>(result));
  return text;
}

class XmlLiteReader : public XmlReader {
 public:
  explicit XmlLiteReader(XmlSource source)
      : stream_(new SourceStream(std::move(source))) {
    const XmlLiteEntry& entry = XmlLite();
    if (FAILED(entry.create_reader(__uuidof(IXmlReader),
                                   reinterpret_cast<void**>(reader_.Out()),
                                   nullptr))) {
      stream_->Release();
      throw RunError(kExitLocalFile, _("the system's XML reader could not be made"));
    }
    reader_->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    ComPtr<IUnknown> input;
    const HRESULT made =
        entry.create_input(stream_, nullptr, L"utf-8", FALSE, nullptr, input.Out());
    if (FAILED(made) || FAILED(reader_->SetInput(input.get()))) {
      stream_->Release();
      throw RunError(kExitLocalFile, _("the system's XML reader took no input"));
    }
  }
  ~XmlLiteReader() override {
    // The reader lets go of its input first.
    if (reader_.get() != nullptr) reader_->SetInput(nullptr);
    stream_->Release();
  }
  XmlLiteReader(const XmlLiteReader&) = delete;
  XmlLiteReader& operator=(const XmlLiteReader&) = delete;

  const XmlEvent& Next() override {
    if (held_.has_value) {
      current_ = std::move(held_.event);
      held_.has_value = false;
      return current_;
    }
    if (close_pending_) {
      close_pending_ = false;
      current_ = XmlEvent();
      current_.kind = XmlEvent::Kind::kEndElement;
      current_.name = std::move(pending_name_);
      return current_;
    }
    XmlEvent text;
    text.kind = XmlEvent::Kind::kText;
    for (;;) {
      XmlEvent event;
      if (!ReadNode(event)) continue;  // a node that is no event
      if (event.kind == XmlEvent::Kind::kText) {
        text.text += event.text;
        continue;
      }
      if (text.text.empty()) {
        current_ = std::move(event);
      } else {
        // The text ends here; the node after it waits its turn.
        held_.event = std::move(event);
        held_.has_value = true;
        current_ = std::move(text);
      }
      return current_;
    }
  }

 private:
  // Reads one node into `event`; false for a node that makes none.
  bool ReadNode(XmlEvent& event) {
    if (ended_) {
      event = XmlEvent();
      return true;
    }
    XmlNodeType type = XmlNodeType_None;
    const HRESULT result = reader_->Read(&type);
    if (result == S_FALSE) {
      // Not every build of the reader calls a missing or unclosed document
      // element an error; the other platform's parser does.
      if (!root_seen_) Fail("no element found");
      if (depth_ != 0) Fail("unclosed token");
      ended_ = true;
      event = XmlEvent();
      return true;
    }
    if (result != S_OK) Fail(Describe(result));
    const wchar_t* text = nullptr;
    UINT length = 0;
    switch (type) {
      case XmlNodeType_Element: {
        event.kind = XmlEvent::Kind::kStartElement;
        reader_->GetQualifiedName(&text, &length);
        event.name = NarrowFromWide(std::wstring_view(text, length), CP_UTF8);
        const bool empty = reader_->IsEmptyElement() != FALSE;
        for (HRESULT a = reader_->MoveToFirstAttribute(); a == S_OK;
             a = reader_->MoveToNextAttribute()) {
          XmlAttribute attribute;
          reader_->GetQualifiedName(&text, &length);
          attribute.name = NarrowFromWide(std::wstring_view(text, length), CP_UTF8);
          reader_->GetValue(&text, &length);
          attribute.value = NarrowFromWide(std::wstring_view(text, length), CP_UTF8);
          event.attributes.push_back(std::move(attribute));
        }
        root_seen_ = true;
        if (empty) {
          // The reader gives no end of an empty element; make one.
          close_pending_ = true;
          pending_name_ = event.name;
        } else {
          ++depth_;
        }
        return true;
      }
      case XmlNodeType_EndElement:
        --depth_;
        event.kind = XmlEvent::Kind::kEndElement;
        reader_->GetQualifiedName(&text, &length);
        event.name = NarrowFromWide(std::wstring_view(text, length), CP_UTF8);
        return true;
      case XmlNodeType_Text:
      case XmlNodeType_CDATA:
      case XmlNodeType_Whitespace:
        // White space around the document element is no part of it.
        if (depth_ == 0) return false;
        event.kind = XmlEvent::Kind::kText;
        reader_->GetValue(&text, &length);
        event.text = NarrowFromWide(std::wstring_view(text, length), CP_UTF8);
        return true;
      default:
        return false;
    }
  }

  [[noreturn]] void Fail(const std::string& message) {
    if (std::exception_ptr failure = stream_->failure()) {
      std::rethrow_exception(failure);
    }
    UINT line = 0;
    UINT column = 0;
    reader_->GetLineNumber(&line);
    reader_->GetLinePosition(&column);
    throw XmlSyntaxError(message, line, column);
  }

  struct Held {
    XmlEvent event;
    bool has_value = false;
  };

  SourceStream* stream_;
  ComPtr<IXmlReader> reader_;
  XmlEvent current_;
  Held held_;
  bool close_pending_ = false;
  std::string pending_name_;
  bool ended_ = false;
  bool root_seen_ = false;
  int depth_ = 0;  // elements open
};

}  // namespace

std::unique_ptr<XmlReader> OpenXmlReader(XmlSource source) {
  return std::make_unique<XmlLiteReader>(std::move(source));
}

}  // namespace toshokan

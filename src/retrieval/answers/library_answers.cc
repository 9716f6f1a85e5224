/*
 * Reads library-list and check answers from a stream of XML events, one event at a time, without
 * building a tree. The scans know where they are by counting open elements. ForEachLibrary and
 * ScanCheckAnswer hand out what they read as each piece is complete, and the functions that return
 * vectors only collect from them. The overloads that take a file name open a StoredAnswer and pull
 * their events from it. ReadCheckAnswerInOrder scans its file twice, because a system's status may
 * stand after its libraries.
 */
#include "retrieval/answers/library_answers.h"

#include <map>
#include <string_view>

#include "base/trim.h"
#include "retrieval/storage/stored_answer.h"

namespace toshokan {
namespace {

using Kind = XmlEvent::Kind;

// Depths count the open elements: the document element is at depth 1.
constexpr int kLibraryDepth = 2;
// In <Libraries><Library><formal>, formal is at depth 3; anything deeper belongs to no field.
constexpr int kFieldDepth = 3;

// The pointer leads into `library` itself, so it is good only while that object stays in place. An
// element that is not kept gives nullptr, and its text is then skipped.
std::optional<std::string>* FieldOf(ListedLibrary& library,
                                    std::string_view name) {
  if (name == "systemid") return &library.systemid;
  if (name == "systemname") return &library.systemname;
  if (name == "libkey") return &library.libkey;
  if (name == "formal") return &library.formal;
  if (name == "address") return &library.address;
  if (name == "tel") return &library.tel;
  if (name == "geocode") return &library.geocode;
  if (name == "url_pc") return &library.url_pc;
  if (name == "distance") return &library.distance;
  return nullptr;
}

// Copies the value, so the result does not hang on the event. A missing attribute gives nothing,
// an empty one an empty string.
std::optional<std::string> AttributeOf(const XmlEvent& event,
                                       std::string_view name) {
  if (const std::string* value = event.Attribute(name)) return *value;
  return std::nullopt;
}

// A status word or a name laid out on lines of its own in the answer
// (<libkey name="中央">\n 貸出可\n</libkey>) means the word alone.
void TrimXmlSpace(std::string& text) {
  // The view points into `text`, so a new string is built from it before `text` is overwritten.
  // Equal sizes mean nothing was cut off.
  const std::string_view trimmed = Trim(text, kSpaceAndLineEnds);
  if (trimmed.size() != text.size()) text = std::string(trimmed);
}

// A missing value stays missing; one of white space alone becomes empty, not missing.
void TrimXmlSpace(std::optional<std::string>& text) {
  if (text) TrimXmlSpace(*text);
}

std::optional<std::string> TrimmedAttributeOf(const XmlEvent& event,
                                              std::string_view name) {
  std::optional<std::string> value = AttributeOf(event, name);
  TrimXmlSpace(value);
  return value;
}

// The function holds a reference, so `answer` must outlive it. The return type is spelled out
// because a lambda would otherwise return a copy of the event, and XmlEvents would hand on a
// reference to a dead temporary.
XmlEvents EventsOf(StoredAnswer& answer) {
  return [&answer]() -> const XmlEvent& { return answer.Next(); };
}

}  // namespace

// In <Libraries><Library><Library/></Library><x><Library/></x></Libraries> the outer Library is at
// depth 2 and the other two at depth 3, so the count is 1. The document element's own name is not
// looked at.
std::uint64_t CountLibraries(const XmlEvents& events) {
  std::uint64_t count = 0;
  int depth = 0;
  for (;;) {
    const XmlEvent& event = events();
    switch (event.kind) {
      case Kind::kStartElement:
        ++depth;
        if (depth == kLibraryDepth && event.name == "Library") ++count;
        break;
      case Kind::kEndElement:
        --depth;
        break;
      case Kind::kText:
        break;
      case Kind::kEndOfDocument:
        return count;
    }
  }
}

std::uint64_t CountLibraries(const std::string& xml_file) {
  StoredAnswer answer(xml_file);
  return CountLibraries(EventsOf(answer));
}

// `each` gets a reference to an object that is reset right after the call: it may move from it but
// must not keep the reference.
void ForEachLibrary(const XmlEvents& events,
                    const std::function<void(ListedLibrary& library)>& each) {
  std::optional<ListedLibrary> library;  // the one being read
  std::optional<std::string>* field = nullptr;  // the element being read
  int depth = 0;
  for (;;) {
    const XmlEvent& event = events();
    switch (event.kind) {
      case Kind::kStartElement:
        ++depth;
        if (depth == kLibraryDepth && event.name == "Library") {
          library.emplace();
        } else if (library && depth == kFieldDepth) {
          // Points inside `library`. It is cleared when the field closes, before the library's own
          // end resets the object.
          field = FieldOf(*library, event.name);
          // Of two elements of one name, the first counts.
          if (field != nullptr && field->has_value()) field = nullptr;
          // Made empty at the start tag, since an element like <tel></tel> may bring no text event
          // and still has to differ from a missing one.
          if (field != nullptr) field->emplace();
        }
        break;
      case Kind::kText:
        // Inside a nested element the depth is 4, so <address>a<b>nested</b>c</address> gives
        // "ac". The pieces before and after it are joined by appending.
        if (field != nullptr && depth == kFieldDepth) {
          (*field)->append(event.text);
        }
        break;
      case Kind::kEndElement:
        // The depth is lowered only after these tests, so here it is still that of the element
        // being closed.
        if (depth == kFieldDepth) field = nullptr;
        if (depth == kLibraryDepth && library) {
          // The keys a check answer's libraries are matched by.
          TrimXmlSpace(library->systemid);
          TrimXmlSpace(library->libkey);
          each(*library);
          library.reset();
        }
        --depth;
        break;
      case Kind::kEndOfDocument:
        return;
    }
  }
}

void ForEachLibrary(const std::string& xml_file,
                    const std::function<void(ListedLibrary& library)>& each) {
  StoredAnswer answer(xml_file);
  ForEachLibrary(EventsOf(answer), each);
}

std::vector<ListedLibrary> ReadLibraries(const XmlEvents& events) {
  std::vector<ListedLibrary> libraries;
  ForEachLibrary(events, [&libraries](ListedLibrary& library) {
    libraries.push_back(std::move(library));
  });
  return libraries;
}

std::vector<ListedLibrary> ReadLibraries(const std::string& xml_file) {
  StoredAnswer answer(xml_file);
  return ReadLibraries(EventsOf(answer));
}

// A book is found at any depth, and a system at any depth inside a book; their depths are
// remembered to recognise their end tags. While one is open, another of the same name inside it
// does not start a new one.
void ScanCheckAnswer(const XmlEvents& events, const CheckAnswerSteps& steps) {
  int depth = 0;
  int book_depth = 0;    // 0: not in a book
  int system_depth = 0;  // 0: not in a system
  CheckedSystem system;  // the open one, without its libraries
  CheckedLibrary library;
  std::string* text = nullptr;  // where the text of the open element goes
  int text_depth = 0;
  // Says what `text` is being filled for; it has meaning only while `text` is not null.
  enum class Reading { kStatus, kReserveUrl, kLibrary } reading = Reading::kStatus;
  for (;;) {
    const XmlEvent& event = events();
    switch (event.kind) {
      case Kind::kStartElement: {
        ++depth;
        if (book_depth == 0) {
          if (event.name == "book") {
            book_depth = depth;
            if (steps.book) steps.book(AttributeOf(event, "isbn"));
          }
          break;
        }
        if (system_depth == 0) {
          if (event.name == "system") {
            // Replaced as a whole, so that no status or reserveurl of the system before is carried
            // over.
            system = {TrimmedAttributeOf(event, "systemid"), std::nullopt,
                      std::nullopt, {}};
            system_depth = depth;
            if (steps.system) steps.system(system);
          }
          break;
        }
        // Inside an element whose text is being taken, nested elements only change the depth, and
        // their text is left out.
        if (text != nullptr) break;
        // Status and reserveurl count only directly inside the system, while a libkey may be
        // deeper, as in <libkeys>. The first status wins, even an empty one.
        if (depth == system_depth + 1 && event.name == "status" &&
            !system.status) {
          text = &system.status.emplace();
          reading = Reading::kStatus;
        } else if (depth == system_depth + 1 && event.name == "reserveurl" &&
                   !system.reserveurl) {
          // An empty reserveurl is reset at its end tag, so a later one in the same system can
          // still be taken.
          text = &system.reserveurl.emplace();
          reading = Reading::kReserveUrl;
        } else if (event.name == "libkey") {
          library = {TrimmedAttributeOf(event, "name"), ""};
          text = &library.status;
          reading = Reading::kLibrary;
        }
        if (text != nullptr) text_depth = depth;
        break;
      }
      case Kind::kText:
        if (text != nullptr && depth == text_depth) text->append(event.text);
        break;
      case Kind::kEndElement:
        if (text != nullptr && depth == text_depth) {
          TrimXmlSpace(*text);
          text = nullptr;
          if (reading == Reading::kReserveUrl) {
            // An empty element says there is no address.
            if (system.reserveurl->empty()) system.reserveurl.reset();
          } else if (reading == Reading::kLibrary && steps.library) {
            steps.library(system, library);
          }
        }
        // An end tag is at depth 1 or more, so the 0 that stands for "not open" never matches
        // here.
        if (depth == system_depth) {
          system_depth = 0;
          if (steps.system_end) steps.system_end(system);
        }
        if (depth == book_depth) {
          book_depth = 0;
          if (steps.book_end) steps.book_end();
        }
        --depth;
        break;
      case Kind::kEndOfDocument:
        return;
    }
  }
}

void ScanCheckAnswer(const std::string& xml_file,
                     const CheckAnswerSteps& steps) {
  StoredAnswer answer(xml_file);
  ScanCheckAnswer(EventsOf(answer), steps);
}

// The callbacks always work on the last book and its last system, which exist because
// ScanCheckAnswer reports a library only inside an open system, and a system only inside an open
// book.
std::vector<CheckedBook> ReadCheckAnswer(const XmlEvents& events) {
  std::vector<CheckedBook> books;
  CheckAnswerSteps steps;
  steps.book = [&books](const std::optional<std::string>& isbn) {
    books.push_back({isbn, {}});
  };
  steps.system = [&books](const CheckedSystem& system) {
    books.back().systems.push_back(system);
  };
  steps.library = [&books](const CheckedSystem&, CheckedLibrary& library) {
    books.back().systems.back().libraries.push_back(std::move(library));
  };
  steps.system_end = [&books](const CheckedSystem& system) {
    // Only the two late values are copied: assigning the whole system would wipe out the libraries
    // gathered in `kept`, as the scan's own system has none.
    CheckedSystem& kept = books.back().systems.back();
    kept.status = system.status;
    kept.reserveurl = system.reserveurl;
  };
  ScanCheckAnswer(events, steps);
  return books;
}

std::vector<CheckedBook> ReadCheckAnswer(const std::string& xml_file) {
  StoredAnswer answer(xml_file);
  return ReadCheckAnswer(EventsOf(answer));
}

void ReadCheckAnswerInOrder(const std::string& xml_file,
                            const CheckAnswerInOrder& in_order) {
  // First pass: the systems whose status or reserveurl the answer gives
  // only after a library, by their place in the answer.
  std::map<std::uint64_t, CheckedSystem> late;
  {
    std::uint64_t ordinal = 0;
    bool seen_library = false;
    CheckedSystem at_first_library;
    CheckAnswerSteps steps;
    // Systems are numbered from 0 through all books. With libraries in the first two of three
    // systems, and the status after them only in the second, `late` ends up holding just number 1.
    steps.system = [&](const CheckedSystem&) { seen_library = false; };
    steps.library = [&](const CheckedSystem& so_far, CheckedLibrary&) {
      if (!seen_library) at_first_library = so_far;
      seen_library = true;
    };
    steps.system_end = [&](const CheckedSystem& system) {
      // A system without libraries needs no entry, since its header is given at its end, when
      // everything is known.
      if (seen_library && (system.status != at_first_library.status ||
                           system.reserveurl != at_first_library.reserveurl)) {
        late.emplace(ordinal, system);
      }
      ++ordinal;
    };
    ScanCheckAnswer(xml_file, steps);
  }

  // Second pass: counts the systems anew in the same way, so that the numbers in `late` fit.
  std::uint64_t ordinal = 0;
  bool header_given = false;
  // Gives the system's header once, at its first library or, when it has none, at its end.
  auto give_header = [&](const CheckedSystem& so_far) {
    if (header_given) return;
    header_given = true;
    auto it = late.find(ordinal);
    if (in_order.system) in_order.system(it != late.end() ? it->second : so_far);
  };
  CheckAnswerSteps steps;
  steps.book = in_order.book;
  steps.system = [&](const CheckedSystem&) { header_given = false; };
  steps.library = [&](const CheckedSystem& so_far, CheckedLibrary& library) {
    give_header(so_far);
    if (in_order.library) in_order.library(library);
  };
  steps.system_end = [&](const CheckedSystem& system) {
    // Must come before system_end, or a system without libraries would end without having begun.
    give_header(system);
    if (in_order.system_end) in_order.system_end();
    // Raised last, because give_header looks up the current system by this number.
    ++ordinal;
  };
  steps.book_end = in_order.book_end;
  ScanCheckAnswer(xml_file, steps);
}

}  // namespace toshokan

#include "retrieval/answers/library_answers.h"

#include <string_view>

#include "retrieval/storage/stored_answer.h"

namespace toshokan {
namespace {

using Kind = XmlEvent::Kind;

// Depths count the open elements: the document element is at depth 1.
constexpr int kLibraryDepth = 2;
constexpr int kFieldDepth = 3;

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

std::optional<std::string> AttributeOf(const XmlEvent& event,
                                       std::string_view name) {
  if (const std::string* value = event.Attribute(name)) return *value;
  return std::nullopt;
}

XmlEvents EventsOf(StoredAnswer& answer) {
  return [&answer]() -> const XmlEvent& { return answer.Next(); };
}

}  // namespace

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

std::vector<ListedLibrary> ReadLibraries(const XmlEvents& events) {
  std::vector<ListedLibrary> libraries;
  bool in_library = false;
  std::optional<std::string>* field = nullptr;  // the element being read
  int depth = 0;
  for (;;) {
    const XmlEvent& event = events();
    switch (event.kind) {
      case Kind::kStartElement:
        ++depth;
        if (depth == kLibraryDepth && event.name == "Library") {
          libraries.emplace_back();
          in_library = true;
        } else if (in_library && depth == kFieldDepth) {
          field = FieldOf(libraries.back(), event.name);
          // Of two elements of one name, the first counts.
          if (field != nullptr && field->has_value()) field = nullptr;
          if (field != nullptr) field->emplace();
        }
        break;
      case Kind::kText:
        if (field != nullptr && depth == kFieldDepth) {
          (*field)->append(event.text);
        }
        break;
      case Kind::kEndElement:
        if (depth == kFieldDepth) field = nullptr;
        if (depth == kLibraryDepth) in_library = false;
        --depth;
        break;
      case Kind::kEndOfDocument:
        return libraries;
    }
  }
}

std::vector<ListedLibrary> ReadLibraries(const std::string& xml_file) {
  StoredAnswer answer(xml_file);
  return ReadLibraries(EventsOf(answer));
}

std::vector<CheckedBook> ReadCheckAnswer(const XmlEvents& events) {
  std::vector<CheckedBook> books;
  int depth = 0;
  int book_depth = 0;    // 0: not in a book
  int system_depth = 0;  // 0: not in a system
  std::string* text = nullptr;  // where the text of the open element goes
  int text_depth = 0;
  bool reading_reserveurl = false;
  for (;;) {
    const XmlEvent& event = events();
    switch (event.kind) {
      case Kind::kStartElement: {
        ++depth;
        if (book_depth == 0) {
          if (event.name == "book") {
            books.push_back({AttributeOf(event, "isbn"), {}});
            book_depth = depth;
          }
          break;
        }
        if (system_depth == 0) {
          if (event.name == "system") {
            books.back().systems.push_back(
                {AttributeOf(event, "systemid"), std::nullopt, std::nullopt, {}});
            system_depth = depth;
          }
          break;
        }
        if (text != nullptr) break;
        CheckedSystem& system = books.back().systems.back();
        if (depth == system_depth + 1 && event.name == "status" &&
            !system.status) {
          text = &system.status.emplace();
        } else if (depth == system_depth + 1 && event.name == "reserveurl" &&
                   !system.reserveurl) {
          text = &system.reserveurl.emplace();
          reading_reserveurl = true;
        } else if (event.name == "libkey") {
          system.libraries.push_back({AttributeOf(event, "name"), ""});
          text = &system.libraries.back().status;
        }
        if (text != nullptr) text_depth = depth;
        break;
      }
      case Kind::kText:
        if (text != nullptr && depth == text_depth) text->append(event.text);
        break;
      case Kind::kEndElement:
        if (text != nullptr && depth == text_depth) {
          text = nullptr;
          if (reading_reserveurl) {
            // An empty element says there is no address.
            std::optional<std::string>& url =
                books.back().systems.back().reserveurl;
            if (url->empty()) url.reset();
            reading_reserveurl = false;
          }
        }
        if (depth == system_depth) system_depth = 0;
        if (depth == book_depth) book_depth = 0;
        --depth;
        break;
      case Kind::kEndOfDocument:
        return books;
    }
  }
}

std::vector<CheckedBook> ReadCheckAnswer(const std::string& xml_file) {
  StoredAnswer answer(xml_file);
  return ReadCheckAnswer(EventsOf(answer));
}

}  // namespace toshokan

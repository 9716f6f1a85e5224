#ifndef TOSHOKAN_RETRIEVAL_ANSWERS_LIBRARY_ANSWERS_H_
#define TOSHOKAN_RETRIEVAL_ANSWERS_LIBRARY_ANSWERS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "retrieval/answers/xml_reader.h"

namespace toshokan {

/// The events of one document, one per call, then kEndOfDocument.
using XmlEvents = std::function<const XmlEvent&()>;

/// One library of a library-list answer: the text of each element as the
/// answer has it, nothing when the element is missing.
struct ListedLibrary {
  std::optional<std::string> systemid;
  std::optional<std::string> systemname;
  std::optional<std::string> libkey;
  std::optional<std::string> formal;
  std::optional<std::string> address;
  std::optional<std::string> tel;
  std::optional<std::string> geocode;
  std::optional<std::string> url_pc;
  std::optional<std::string> distance;
};

/// A library's lending status in a check answer.
struct CheckedLibrary {
  std::optional<std::string> name;
  std::string status;
};

/// One library system's part of a check answer for one book.
struct CheckedSystem {
  std::optional<std::string> systemid;
  std::optional<std::string> status;      // OK, Cache, Running, Error...
  std::optional<std::string> reserveurl;  // nothing when missing or empty
  std::vector<CheckedLibrary> libraries;  // in the answer's order
};

struct CheckedBook {
  std::optional<std::string> isbn;
  std::vector<CheckedSystem> systems;
};

/// How many libraries a library-list answer holds: the Library elements
/// directly inside its document element. Holds nothing but the count.
std::uint64_t CountLibraries(const XmlEvents& events);
std::uint64_t CountLibraries(const std::string& xml_file);

/// The libraries of a library-list answer, in the answer's order.
std::vector<ListedLibrary> ReadLibraries(const XmlEvents& events);
std::vector<ListedLibrary> ReadLibraries(const std::string& xml_file);

/// The books of a check answer: each book element with its isbn attribute,
/// each system element in it with its systemid attribute, status and
/// reserveurl elements, and the libkey elements in it (name attribute, text).
std::vector<CheckedBook> ReadCheckAnswer(const XmlEvents& events);
std::vector<CheckedBook> ReadCheckAnswer(const std::string& xml_file);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_LIBRARY_ANSWERS_H_

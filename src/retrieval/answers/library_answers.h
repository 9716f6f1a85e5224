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

/// The same one library at a time, so that a list of any length is read in
/// the room of one library: `each` may take the library's text away.
void ForEachLibrary(const XmlEvents& events,
                    const std::function<void(ListedLibrary& library)>& each);
void ForEachLibrary(const std::string& xml_file,
                    const std::function<void(ListedLibrary& library)>& each);
std::vector<ListedLibrary> ReadLibraries(const std::string& xml_file);

/// The books of a check answer: each book element with its isbn attribute,
/// each system element in it with its systemid attribute, status and
/// reserveurl elements, and the libkey elements in it (name attribute, text).
std::vector<CheckedBook> ReadCheckAnswer(const XmlEvents& events);
std::vector<CheckedBook> ReadCheckAnswer(const std::string& xml_file);

/// A check answer step by step, as ReadCheckAnswer reads it, holding no more
/// than one library. A callback left empty is not called.
struct CheckAnswerSteps {
  std::function<void(const std::optional<std::string>& isbn)> book;
  /// A system begins: only its systemid is known.
  std::function<void(const CheckedSystem& system)> system;
  /// One library of the system `so_far` (its status and reserveurl as far as
  /// the answer has given them; no libraries).
  std::function<void(const CheckedSystem& so_far, CheckedLibrary& library)>
      library;
  /// The system ends: its status and reserveurl are final.
  std::function<void(const CheckedSystem& system)> system_end;
  std::function<void()> book_end;
};
void ScanCheckAnswer(const XmlEvents& events, const CheckAnswerSteps& steps);
void ScanCheckAnswer(const std::string& xml_file, const CheckAnswerSteps& steps);

/// Receives a check answer in the order a report writes it: each system's
/// status and reserveurl before its libraries, wherever the answer puts
/// them.
struct CheckAnswerInOrder {
  std::function<void(const std::optional<std::string>& isbn)> book;
  /// A system with its status and reserveurl (no libraries).
  std::function<void(const CheckedSystem& system)> system;
  std::function<void(CheckedLibrary& library)> library;
  std::function<void()> system_end;
  std::function<void()> book_end;
};

/// Reads the stored check answer `xml_file` into `in_order`. A status or
/// reserveurl after a system's first library is rare but allowed; the file
/// is read twice to find those, holding only their text in between.
void ReadCheckAnswerInOrder(const std::string& xml_file,
                            const CheckAnswerInOrder& in_order);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_LIBRARY_ANSWERS_H_

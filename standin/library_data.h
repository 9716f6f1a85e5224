#ifndef TOSHOKAN_STANDIN_LIBRARY_DATA_H_
#define TOSHOKAN_STANDIN_LIBRARY_DATA_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace toshokan::standin {

/// One library, as a line of the data file has it. The coordinates are kept
/// as written so that answers repeat them byte for byte.
struct Library {
  std::string systemid;
  std::string systemname;
  std::string libkey;
  std::string libid;
  std::string short_name;
  std::string formal;
  std::string pref;
  std::string city;
  std::string address;
  std::string post;
  std::string tel;
  std::string longitude_text;
  std::string latitude_text;
  std::string category;
  double longitude = 0;
  double latitude = 0;
};

/// Every library of the data file, in file order, with the libraries of each
/// system found by its identifier.
struct LibraryData {
  std::vector<Library> libraries;
  std::unordered_map<std::string, std::vector<std::size_t>> by_system;
};

/// Reads the tab-separated data file: a header line, then one library per
/// line; blank lines and lines starting with '#' are skipped. Throws RunError
/// naming the file (and the line) when it cannot be read or a line is malformed.
LibraryData LoadLibraries(const std::string& path);

/// Parses data-file text; `name` only labels error messages.
LibraryData ParseLibraries(const std::string& text, const std::string& name);

}  // namespace toshokan::standin

#endif  // TOSHOKAN_STANDIN_LIBRARY_DATA_H_

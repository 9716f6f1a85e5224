/*
 * Turns a tab-separated table of libraries into a list in file order, with an index from each
 * system to its rows. LoadLibraries reads the whole file and passes the text to ParseLibraries,
 * which uses the name only in its messages. The first line that is neither empty nor a # comment
 * must be the header, and the lines after it are data. The first fault throws RunError, so a
 * caller never gets a partly filled result.
 */
#include "library_data.h"

#include <array>
#include <charconv>
#include <fstream>
#include <string_view>

#include "../src/base/run_error.h"

namespace toshokan::standin {

namespace {

// ParseLibraries reads the fields by position, so a change of order or number here must be made
// there too.
constexpr std::array<std::string_view, 14> kColumns = {
    "systemid", "systemname", "libkey",  "libid",     "short",
    "formal",   "pref",       "city",    "address",   "post",
    "tel",      "longitude",  "latitude", "category"};

[[noreturn]] void Malformed(const std::string& name, std::size_t line_number,
                            const std::string& what) {
  // Faults in the contents end with kExitUsage, while a file that cannot be opened or read gives
  // kExitLocalFile.
  throw RunError(kExitUsage, name + ":" + std::to_string(line_number) + ": " +
                                 what);
}

/// Cuts one line at its tabs. Fills at most `fields.size()` pieces and
/// returns how many the line has, so that a caller can tell too many apart.
std::size_t SplitTabs(std::string_view line,
                      std::array<std::string_view, kColumns.size()>& fields) {
  // Empty pieces count: "a\t\tb" has three, and a tab at the end adds an empty last one. The
  // pieces are views into the line and last only as long as its text.
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    std::string_view piece = line.substr(
        start, tab == std::string_view::npos ? std::string_view::npos
                                              : tab - start);
    // Pieces beyond the array are counted but not stored, so the message can give the real number.
    if (count < fields.size()) fields[count] = piece;
    ++count;
    if (tab == std::string_view::npos) return count;
    start = tab + 1;
  }
}

bool ParseCoordinate(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "35.1x" fails, as does an empty field. from_chars ignores
  // the locale, so the decimal sign is a point everywhere.
  return ec == std::errc() && ptr == end;
}

}  // namespace

LibraryData ParseLibraries(const std::string& text, const std::string& name) {
  LibraryData data;
  std::array<std::string_view, kColumns.size()> fields;
  bool header_seen = false;
  std::size_t line_number = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    // Counts skipped lines too, so the number in a message matches the line in the file.
    ++line_number;
    std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    // The last line may lack its line feed; then everything left is taken and the loop ends.
    rest.remove_prefix(newline == std::string_view::npos ? rest.size()
                                                         : newline + 1);
    // Lets files with CRLF line ends through; otherwise the last column would keep the carriage
    // return and the header would not match.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    std::size_t count = SplitTabs(line, fields);
    if (count != kColumns.size()) {
      Malformed(name, line_number,
                "expected " + std::to_string(kColumns.size()) +
                    " tab-separated columns, found " + std::to_string(count));
    }
    if (!header_seen) {
      for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (fields[i] != kColumns[i]) {
          Malformed(name, line_number,
                    "the header's column " + std::to_string(i + 1) +
                        " must be \"" + std::string(kColumns[i]) + "\"");
        }
      }
      header_seen = true;
      continue;
    }

    Library library;
    library.systemid = fields[0];
    library.systemname = fields[1];
    library.libkey = fields[2];
    library.libid = fields[3];
    library.short_name = fields[4];
    library.formal = fields[5];
    library.pref = fields[6];
    library.city = fields[7];
    library.address = fields[8];
    library.post = fields[9];
    library.tel = fields[10];
    library.longitude_text = fields[11];
    library.latitude_text = fields[12];
    library.category = fields[13];
    if (library.systemid.empty() || library.libkey.empty()) {
      Malformed(name, line_number, "systemid and libkey must not be empty");
    }
    if (!ParseCoordinate(fields[11], library.longitude) ||
        !ParseCoordinate(fields[12], library.latitude)) {
      Malformed(name, line_number,
                "longitude and latitude must be decimal numbers");
    }
    // The size before push_back is the new library's index, 0 for the first. This also has to come
    // first because the next line moves `library` away.
    data.by_system[library.systemid].push_back(data.libraries.size());
    data.libraries.push_back(std::move(library));
  }
  // Reached by an empty text or one of only comments and blank lines.
  if (!header_seen) {
    throw RunError(kExitUsage, name + ": no header line; the first line must "
                                      "name the columns, starting with systemid");
  }
  return data;
}

LibraryData LoadLibraries(const std::string& path) {
  // Binary mode keeps the size found below equal to the number of bytes that read delivers.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw RunError(kExitLocalFile,
                   "cannot open the library data file " + path +
                       "; give an existing file with --data");
  }
  // One read of the whole file: generated data files can be tens of megabytes.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::string contents(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // A failed tellg gives -1, which is caught before the read. An empty file passes here and is
  // refused by the parser for its missing header.
  if (size < 0 || !in.read(contents.data(), size)) {
    throw RunError(kExitLocalFile, "cannot read the library data file " + path);
  }
  return ParseLibraries(contents, path);
}

}  // namespace toshokan::standin

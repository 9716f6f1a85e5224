#include "report/availability_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "run/run_error.h"

namespace toshokan {
namespace {

constexpr std::string_view kReportSeparators = " <>\n";

bool Contains(std::string_view token, std::string_view word) {
  return token.find(word) != std::string_view::npos;
}

std::vector<std::string_view> Tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (true) {
    std::size_t begin = text.find_first_not_of(kReportSeparators, pos);
    if (begin == std::string_view::npos) break;
    std::size_t end = text.find_first_of(kReportSeparators, begin);
    if (end == std::string_view::npos) end = text.size();
    tokens.push_back(text.substr(begin, end - begin));
    pos = end;
  }
  return tokens;
}

// The library name held by the name token at `tokens[*index]`, between its
// first two double quotes. A name with a space in it was cut into several
// tokens: it runs on, joined by single spaces, to the token holding the
// closing quote, and *index moves to that token. False when there is no
// closing quote.
bool TakeName(const std::vector<std::string_view>& tokens, std::size_t* index,
              std::string* name) {
  std::string_view token = tokens[*index];
  std::size_t open = token.find('"');
  if (open == std::string_view::npos) return false;
  std::size_t close = token.find('"', open + 1);
  if (close != std::string_view::npos) {
    name->assign(token.substr(open + 1, close - open - 1));
    return true;
  }
  std::string joined(token.substr(open + 1));
  for (std::size_t next = *index + 1; next < tokens.size(); ++next) {
    std::string_view part = tokens[next];
    // Another name attribute means this one was never closed.
    if (Contains(part, "name=")) return false;
    joined += ' ';
    std::size_t end = part.find('"');
    if (end != std::string_view::npos) {
      joined += part.substr(0, end);
      *name = std::move(joined);
      *index = next;
      return true;
    }
    joined += part;
  }
  return false;
}

}  // namespace

void PrintReportTokens(std::string_view text, Console& console) {
  // The text ends at a NUL byte, as the stored answer's text always did.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string_view> tokens = Tokenize(text);
  std::string current_system;
  int names_printed = 0;
  int status_mark = 0;
  // The first token is the XML declaration: taken, not examined.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (token.front() == '/') continue;
    if (Contains(token, "name=")) {
      std::string name;
      if (TakeName(tokens, &i, &name)) {
        console.PrintServiceText(current_system);
        console.Print("\n");
        console.PrintServiceText(name);
        console.Print(" : ");
        ++names_printed;
      }
    } else if (Contains(token, "systemid")) {
      current_system.assign(token);
    } else if (Contains(token, "isbn")) {
      console.PrintServiceText(token);
      console.Print("\n");
    } else if (status_mark < names_printed) {
      console.PrintServiceText(token);
      console.Print("\n");
      status_mark = names_printed;
    }
  }
}

void PrintAvailabilityReport(Console& console, const std::string& file_name) {
  std::error_code error;
  std::filesystem::file_status status =
      std::filesystem::status(file_name, error);
  if (!std::filesystem::exists(status)) return;
  auto cannot_read = [&](const std::string& cause) {
    return RunError(kExitLocalFile, "cannot read " + file_name + ": " + cause);
  };
  if (std::filesystem::is_directory(status)) throw cannot_read("it is a folder");

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen(file_name.c_str(), "rb"));
  if (!file) throw cannot_read(std::strerror(errno));
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, got);
  }
  if (std::ferror(file.get())) throw cannot_read(std::strerror(errno));

  // The size is what was read, so the line and the summary agree.
  char line[32];
  int length = std::snprintf(line, sizeof line, "%lld\n",
                             static_cast<long long>(text.size()));
  console.Print(std::string_view(line, static_cast<std::size_t>(length)));
  PrintReportTokens(text, console);
}

}  // namespace toshokan

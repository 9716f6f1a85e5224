#include "report/availability_report.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/file_open.h"
#include "base/run_error.h"
#include "report/status_words.h"
#include "retrieval/answers/tokenizer.h"
#include "report/token_stream.h"

namespace toshokan {
namespace {

constexpr std::string_view kReportSeparators = " <>\n";

bool Contains(std::string_view token, std::string_view word) {
  return token.find(word) != std::string_view::npos;
}

// The library name held by a name token, between its first two double
// quotes. A name with a space in it was cut into several tokens: it runs on,
// joined by single spaces, to the token holding the closing quote, and those
// tokens are used up. False (and nothing used up) when there is no closing
// quote.
bool TakeName(std::string_view token, TokenStream& tokens, std::string* name) {
  std::size_t open = token.find('"');
  if (open == std::string_view::npos) return false;
  std::size_t close = token.find('"', open + 1);
  if (close != std::string_view::npos) {
    name->assign(token.substr(open + 1, close - open - 1));
    return true;
  }
  std::string joined(token.substr(open + 1));
  const std::uint64_t resume = tokens.Hold();
  std::string_view part;
  while (tokens.Next(&part)) {
    // Another name attribute means this one was never closed.
    if (Contains(part, "name=")) break;
    joined += ' ';
    std::size_t end = part.find('"');
    if (end != std::string_view::npos) {
      joined += part.substr(0, end);
      *name = std::move(joined);
      tokens.Release();
      return true;
    }
    joined += part;
  }
  tokens.Rewind(resume);
  return false;
}

}  // namespace

void PrintReportTokens(std::string_view text, Console& console) {
  // The text ends at a NUL byte, as the stored answer's text always did.
  TokenStream tokens(text, kReportSeparators);
  PrintReportTokens(tokens, console);
}

void PrintReportTokens(TokenStream& tokens, Console& console) {
  std::string current_system;
  int names_printed = 0;
  int status_mark = 0;
  std::string_view token;
  // The first token is the XML declaration: taken, not examined.
  if (!tokens.Next(&token)) return;
  while (tokens.Next(&token)) {
    if (token.front() == '/') continue;
    if (Contains(token, "name=")) {
      std::string name;
      if (TakeName(token, tokens, &name)) {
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
      PrintStatusWord(console, token);
      console.Print("\n");
      status_mark = names_printed;
    }
  }
}

void PrintAvailabilityReport(Console& console, const std::string& file_name) {
  std::error_code error;
  // The name is UTF-8 (a --dir may hold any script): so is the path made.
  const std::filesystem::path path(
      std::u8string(file_name.begin(), file_name.end()));
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return;
  auto cannot_read = [&](const std::string& cause) {
    return RunError(kExitLocalFile, "cannot read " + file_name + ": " + cause);
  };
  if (std::filesystem::is_directory(status)) throw cannot_read("it is a folder");

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> file(
      OpenFileForReading(file_name));
  if (!file) throw cannot_read(std::strerror(errno));
  const TextSource read = [&](char* buffer, std::size_t capacity) {
    const std::size_t got = std::fread(buffer, 1, capacity, file.get());
    if (got < capacity && std::ferror(file.get())) {
      throw cannot_read(std::strerror(errno));
    }
    return got;
  };

  // A check answer may run to hundreds of megabytes: the file is read as its
  // tokens are cut, and its size is known before. Anything but a regular
  // file has no size until it has been read, so it is read whole first.
  std::uint64_t size = 0;
  std::string whole;
  const bool regular = std::filesystem::is_regular_file(status);
  if (regular) {
    size = std::filesystem::file_size(path, error);
    if (error) throw cannot_read(error.message());
  } else {
    char buffer[65536];
    while (std::size_t got = read(buffer, sizeof buffer)) whole.append(buffer, got);
    size = whole.size();
  }

  char line[32];
  int length = std::snprintf(line, sizeof line, "%lld\n",
                             static_cast<long long>(size));
  console.Print(std::string_view(line, static_cast<std::size_t>(length)));
  if (!regular) {
    PrintReportTokens(whole, console);
    return;
  }
  TokenStream tokens(read, kReportSeparators);
  PrintReportTokens(tokens, console);
}

}  // namespace toshokan

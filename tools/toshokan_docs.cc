// toshokan-docs: writes, or checks, the files made from the options and
// settings tables: the OPTIONS and ENVIRONMENT sections of the manual page
// and of its Japanese translation (from the tables' texts in the catalogue),
// the example config file and the three shell completions.
//
//   toshokan-docs check SOURCE_DIR   exit 1, naming the first stale file
//   toshokan-docs write SOURCE_DIR   bring them in step with the tables

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "cli/option_docs.h"
#include "config/setting_docs.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// `page` with the body of section `name` (the lines after its .SH line, up
// to the next .SH) replaced by `body`; empty when there is no such section.
std::string WithSection(const std::string& page, std::string_view name,
                        const std::string& body) {
  const std::string heading = "\n.SH " + std::string(name) + "\n";
  std::size_t start = page.find(heading);
  if (start == std::string::npos) return {};
  start += heading.size();
  std::size_t end = page.find("\n.SH ", start);
  if (end == std::string::npos) end = page.size();
  return page.substr(0, start) + body + page.substr(end + 1);
}

// The first line where `want` and `have` part, for the message.
int FirstDifferentLine(const std::string& want, const std::string& have) {
  int line = 1;
  for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
    if (want[i] != have[i]) return line;
    if (want[i] == '\n') ++line;
  }
  return line;
}

// The manual page at `path` with its two sections made from the tables, in
// the message language as it stands; empty when the page lacks one.
std::string MadeManual(const std::string& path, std::string_view options,
                       std::string_view environment) {
  std::string manual = Read(path);
  manual = WithSection(manual, options, toshokan::ManualOptionsSection());
  return WithSection(manual, environment, toshokan::ManualEnvironmentSection());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "check" && mode != "write") {
    std::cerr << "usage: toshokan-docs check|write SOURCE_DIR\n";
    return 2;
  }
  const std::string source = argv[2];
  const std::string manual_path = source + "/doc/toshokan.1";
  const std::string manual = MadeManual(manual_path, "OPTIONS", "ENVIRONMENT");
  if (manual.empty()) {
    std::cerr << manual_path << ": no OPTIONS or ENVIRONMENT section\n";
    return 1;
  }
  const std::string japanese_path = source + "/doc/ja/toshokan.1";
  toshokan::SetMessageLanguage(toshokan::MessageLanguage::kJapanese);
  const std::string japanese =
      MadeManual(japanese_path, "オプション", "環境変数");
  toshokan::SetMessageLanguage(toshokan::MessageLanguage::kEnglish);
  if (japanese.empty()) {
    std::cerr << japanese_path << ": no OPTIONS or ENVIRONMENT section\n";
    return 1;
  }
  const std::pair<std::string, std::string> files[] = {
      {manual_path, manual},
      {japanese_path, japanese},
      {source + "/doc/config.example", toshokan::ExampleConfig()},
      {source + "/completions/toshokan.bash", toshokan::BashCompletion()},
      {source + "/completions/_toshokan", toshokan::ZshCompletion()},
      {source + "/completions/toshokan.fish", toshokan::FishCompletion()},
  };
  int stale = 0;
  for (const auto& [path, want] : files) {
    const std::string have = Read(path);
    if (have == want) continue;
    if (mode == "write") {
      if (!Write(path, want)) {
        std::cerr << path << ": cannot write\n";
        return 1;
      }
      std::cout << "wrote " << path << "\n";
      continue;
    }
    ++stale;
    std::cout << "FAIL  " << path << " differs from the tables from line "
              << FirstDifferentLine(want, have)
              << " (toshokan-docs write SOURCE_DIR makes it anew)\n";
  }
  if (mode == "check" && stale == 0) {
    std::cout << "ok    the manual pages, config.example and the completions "
                 "are made from the tables\n";
  }
  return stale == 0 ? 0 : 1;
}

#include "run/unchecked_systems.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "base/file_open.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "base/trim.h"
#include "encoding/kanji_converter.h"
#include "retrieval/answers/xml_reader.h"
#include "retrieval/http/client_message.h"

namespace toshokan {
namespace {

// The summary's separators; TAB and CR stay inside its tokens.
constexpr std::string_view kSeparators = " <>\n";
constexpr std::string_view kSystemIdAttribute = "systemid=";

std::string_view TrimmedOfXmlSpace(std::string_view text) {
  return Trim(text, kSpaceAndLineEnds);
}

// The id in `token` (systemid="ID" or systemid='ID'). An id with spaces in
// it was cut into several tokens: it runs on to the token holding the
// closing quote.
std::string TakeSystemId(std::string_view token, TokenStream& tokens) {
  std::string_view value = token.substr(kSystemIdAttribute.size());
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) {
    return std::string(TrimmedOfXmlSpace(value));
  }
  const char quote = value.front();
  value.remove_prefix(1);
  std::string id;
  for (;;) {
    const std::size_t close = value.find(quote);
    id.append(value.substr(0, close));
    if (close != std::string_view::npos) break;
    if (!tokens.Next(&value)) break;
    id += ' ';
  }
  return std::string(TrimmedOfXmlSpace(id));
}

}  // namespace

std::vector<std::string> SystemsNotChecked(TokenStream& tokens) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  std::optional<std::string> system;  // the id of the system being read
  bool status_read = false;           // its first status has come
  std::string_view token;
  while (tokens.Next(&token)) {
    const std::string_view word = TrimmedOfXmlSpace(token);
    if (word == "system") {
      system.reset();
      status_read = false;
    } else if (word.starts_with(kSystemIdAttribute)) {
      system = TakeSystemId(word, tokens);
    } else if (word == "status" && system && !status_read) {
      status_read = true;
      // A CR of a CR LF text is a token of its own.
      std::string_view value;
      while (tokens.Next(&token) && (value = TrimmedOfXmlSpace(token)).empty()) {
      }
      if (value == "Error" && !system->empty() && seen.insert(*system).second) {
        // The text file is the answer's XML in Shift_JIS: a character code
        // page 932 lacks stands there as a reference, and markup characters
        // as entities. The id is what they stand for, so that a control
        // among them is masked as the control it is.
        found.push_back(ResolveXmlReferences(Cp932ToUtf8(*system)));
      }
    }
  }
  return found;
}

std::vector<std::string> SystemsNotChecked(const std::string& text_file) {
  std::error_code error;
  // The name is UTF-8 (a --dir may hold any script): so is the path made.
  const std::filesystem::path path(std::u8string(text_file.begin(), text_file.end()));
  if (!std::filesystem::exists(path, error)) return {};
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  auto cannot_read = [&](const std::string& cause) {
    return RunError(kExitLocalFile, Format(_("cannot read %s: %s"), {text_file, cause}));
  };
  std::unique_ptr<std::FILE, FileCloser> file(OpenFileForReading(text_file));
  if (!file) throw cannot_read(std::strerror(errno));
  TokenStream tokens(
      [&](char* buffer, std::size_t capacity) {
        const std::size_t got = std::fread(buffer, 1, capacity, file.get());
        if (got < capacity && std::ferror(file.get())) {
          throw cannot_read(std::strerror(errno));
        }
        return got;
      },
      kSeparators);
  return SystemsNotChecked(tokens);
}

std::string SystemNotCheckedWarning(std::string_view systemid) {
  // TRANSLATORS: a library system's id. Keep the command as it is; a
  // translation may show a real prefecture (wordPREFECTURE: word千葉).
  return Format(_("the service could not check system %s; is the id right? "
                  "toshokan --systems wordPREFECTURE lists the ids"),
                {ServiceTextForMessage(systemid)});
}

void WarnOfSystemsNotChecked(const std::string& text_file,
                             const std::function<void(std::string_view)>& err) {
  for (const std::string& systemid : SystemsNotChecked(text_file)) {
    err("toshokan: " + SystemNotCheckedWarning(systemid) + "\n");
  }
}

}  // namespace toshokan

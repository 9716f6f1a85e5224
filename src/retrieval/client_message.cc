#include "retrieval/client_message.h"

namespace toshokan {
namespace {

bool IsUrlChar(char c) {
  return c > ' ' && c != '"' && c != '\'' && c != '<' && c != '>' && c != 0x7f;
}

// The value of the address's appkey query key, or nothing.
std::string_view AppKeyOf(std::string_view address) {
  std::size_t query = address.find('?');
  while (query != std::string_view::npos) {
    std::string_view rest = address.substr(query + 1);
    if (rest.substr(0, 7) == "appkey=") {
      rest.remove_prefix(7);
      return rest.substr(0, rest.find_first_of("&#"));
    }
    query = address.find('&', query + 1);
  }
  return {};
}

}  // namespace

std::string PrintableLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Messages of the client may quote an address (a redirect target, the
// request itself); its query holds the application key, so every query is
// cut out. Hosts stay: they tell a person where the trouble was.
std::string ScrubClientMessage(std::string_view message, std::string_view address) {
  std::string text = PrintableLine(message);
  std::string_view key = AppKeyOf(address);
  if (key.size() >= 4) {
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at)) {
      text.replace(at, key.size(), "***");
    }
  }
  std::string scrubbed;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!IsUrlChar(text[at])) {
      scrubbed.push_back(text[at++]);
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && IsUrlChar(text[end])) ++end;
    std::string_view word(text.data() + at, end - at);
    std::size_t cut = word.find('?');
    if (word.find("://") != std::string_view::npos && cut != std::string_view::npos) {
      word = word.substr(0, cut);
    }
    std::size_t key = word.find("appkey=");
    if (key != std::string_view::npos) word = word.substr(0, key + 7);
    scrubbed.append(word);
    if (key != std::string_view::npos) scrubbed.append("***");
    at = end;
  }
  return scrubbed;
}

}  // namespace toshokan

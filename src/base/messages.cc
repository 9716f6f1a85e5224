/*
 * Keeps one process-wide message language and looks texts up in the Japanese catalogue by their
 * English wording, falling back to the English. The language is read at each call, so a change
 * affects later lookups and not pointers already returned. Format then fills a pattern in a single
 * pass, so a placeholder inside a value is not expanded again.
 */
#include "base/messages.h"

#include <atomic>
#include <cstring>

#include "base/message_catalogue.h"

namespace toshokan {
namespace {

std::atomic<MessageLanguage> current_language{MessageLanguage::kEnglish};

}  // namespace

void SetMessageLanguage(MessageLanguage language) { current_language = language; }

MessageLanguage CurrentMessageLanguage() { return current_language; }

const char* _(const char* english) {
  if (current_language != MessageLanguage::kJapanese) return english;
  const std::optional<std::string_view> text = JapaneseCatalogue().Find(english);
  // The catalogue's strings end in a NUL of their own.
  return text ? text->data() : english;
}

const char* P_(const char* singular, const char* plural, unsigned long count) {
  if (current_language == MessageLanguage::kJapanese) {
    // A counted message is keyed by singular, NUL, plural, so "book" and "books" make a ten-byte
    // key. It is built as a std::string because a C string would end at the first NUL.
    std::string key(singular);
    key.push_back('\0');
    key.append(plural);
    // Japanese has one form: the first.
    if (const std::optional<std::string_view> text = JapaneseCatalogue().Find(key)) {
      return text->data();
    }
  }
  return count == 1 ? singular : plural;
}

std::string Format(std::string_view pattern,
                   std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      out.push_back(c);
      continue;
    }
    if (pattern[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    if (pattern[i + 1] == 's') {
      if (next < values.size()) {
        out.append(values.begin()[next++]);
      } else {
        out.append("%s");
      }
      ++i;
      continue;
    }
    // %N$s: the Nth value.
    std::size_t j = i + 1;
    std::size_t number = 0;
    // The bound keeps number at 999 or less, so a long run of digits cannot overflow it.
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' &&
           number < 100) {
      number = number * 10 + static_cast<std::size_t>(pattern[j] - '0');
      ++j;
    }
    if (number >= 1 && number <= values.size() && j + 1 < pattern.size() &&
        pattern[j] == '$' && pattern[j + 1] == 's') {
      out.append(values.begin()[number - 1]);
      i = j + 1;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace toshokan

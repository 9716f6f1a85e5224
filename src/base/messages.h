#ifndef TOSHOKAN_BASE_MESSAGES_H_
#define TOSHOKAN_BASE_MESSAGES_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace toshokan {

/// The languages the command speaks to a person in.
enum class MessageLanguage { kEnglish, kJapanese };

/// The language of every message from now on; English until it is set.
void SetMessageLanguage(MessageLanguage language);
MessageLanguage CurrentMessageLanguage();

/// `english` in the message language: the catalogue's translation, or
/// `english` itself where there is none. The text is UTF-8 and lives as
/// long as the program.
const char* _(const char* english);

/// Marks a text for the catalogue where it is stored in a table and
/// translated later, where it is shown.
constexpr const char* N_(const char* english) { return english; }

/// The form of a counted message for `count`: English has a singular and a
/// plural, Japanese one form for every count.
const char* P_(const char* singular, const char* plural, unsigned long count);

/// `pattern` with each `%s` replaced by the next of `values`, `%N$s` by the
/// Nth (so a translation may put them in its own order), `%%` by `%`. A
/// placeholder without a value stays as it is.
std::string Format(std::string_view pattern,
                   std::initializer_list<std::string_view> values);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_MESSAGES_H_

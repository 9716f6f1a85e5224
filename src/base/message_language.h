#ifndef TOSHOKAN_BASE_MESSAGE_LANGUAGE_H_
#define TOSHOKAN_BASE_MESSAGE_LANGUAGE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/messages.h"

namespace toshokan {

/// Reads one environment variable; none when it is unset.
using VariableLookup = std::function<std::optional<std::string>(const char*)>;

/// The language a locale environment asks for, in the order gettext reads
/// it: the locale of messages is LC_ALL, else LC_MESSAGES, else LANG; a C
/// or POSIX locale (or none) is English whatever LANGUAGE says; otherwise
/// the first entry of LANGUAGE, where set, else the locale, decides.
/// Japanese for "ja" ("ja_JP.UTF-8", "ja_JP.eucJP", "ja"), English for the rest.
MessageLanguage LanguageOfLocaleEnvironment(const VariableLookup& env);

/// The language the system asks for. POSIX: the locale environment as
/// above. Windows: Japanese when the user's interface language is Japanese
/// or the console's code page is 932.
MessageLanguage SystemMessageLanguage(const VariableLookup& env);

/// The language setting's value: "ja" or "en" force one, "auto" (none)
/// leaves the choice to the system; anything else is not a value.
enum class LanguageSetting { kAuto, kJapanese, kEnglish, kInvalid };
LanguageSetting ParseLanguageSetting(std::string_view value);

/// The language of a run: a forced setting, else the system's.
MessageLanguage ChooseMessageLanguage(LanguageSetting setting,
                                      const VariableLookup& env);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_MESSAGE_LANGUAGE_H_

/*
 * Settles on Japanese or English from a setting or from locale variables. A forced setting wins
 * without a look at the environment; otherwise SystemMessageLanguage() decides. Variables are read
 * only through the lookup passed in.
 */
#include "base/message_language.h"

#include "base/trim.h"

namespace toshokan {
namespace {

// What follows "ja" must end the language code: "ja_JP" matches, "jav" does not. name[2] exists
// once the size is known not to be 2.
bool IsJapanese(std::string_view name) {
  if (name.substr(0, 2) != "ja") return false;
  return name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@' ||
         name[2] == '-';
}

std::string_view Trimmed(std::string_view value) { return Trim(value, " \t"); }

}  // namespace

MessageLanguage LanguageOfLocaleEnvironment(const VariableLookup& env) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = env(name);
    // Set but empty counts as unset, so an empty LC_ALL lets LC_MESSAGES decide.
    if (value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale == "POSIX" ||
      locale.rfind("C.", 0) == 0) {
    return MessageLanguage::kEnglish;
  }
  if (const std::optional<std::string> list = env("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view first = rest.substr(0, colon);
      // Empty entries are skipped and the first filled one is final: ":ja" gives Japanese, "fr:ja"
      // English.
      if (!first.empty()) {
        return IsJapanese(first) ? MessageLanguage::kJapanese
                                 : MessageLanguage::kEnglish;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return IsJapanese(locale) ? MessageLanguage::kJapanese : MessageLanguage::kEnglish;
}

LanguageSetting ParseLanguageSetting(std::string_view value) {
  value = Trimmed(value);
  if (value.empty() || value == "auto") return LanguageSetting::kAuto;
  if (value == "ja") return LanguageSetting::kJapanese;
  if (value == "en") return LanguageSetting::kEnglish;
  return LanguageSetting::kInvalid;
}

MessageLanguage ChooseMessageLanguage(LanguageSetting setting,
                                      const VariableLookup& env) {
  switch (setting) {
    case LanguageSetting::kJapanese:
      return MessageLanguage::kJapanese;
    case LanguageSetting::kEnglish:
      return MessageLanguage::kEnglish;
    // kInvalid lands here along with kAuto, so an unknown value gets the system's language.
    default:
      return SystemMessageLanguage(env);
  }
}

}  // namespace toshokan

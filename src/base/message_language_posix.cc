/*
 * Takes the message language from the locale variables that env looks up.
 */
#include "base/message_language.h"

namespace toshokan {

MessageLanguage SystemMessageLanguage(const VariableLookup& env) {
  return LanguageOfLocaleEnvironment(env);
}

}  // namespace toshokan

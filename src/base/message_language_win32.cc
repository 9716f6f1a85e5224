#include <windows.h>

#include "base/message_language.h"

namespace toshokan {

MessageLanguage SystemMessageLanguage(const VariableLookup&) {
  // The primary language is the low ten bits of a language identifier.
  constexpr LANGID kPrimaryMask = 0x3ff;
  if ((GetUserDefaultUILanguage() & kPrimaryMask) == LANG_JAPANESE ||
      GetConsoleOutputCP() == 932) {
    return MessageLanguage::kJapanese;
  }
  return MessageLanguage::kEnglish;
}

}  // namespace toshokan

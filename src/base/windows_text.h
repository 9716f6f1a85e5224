#ifndef TOSHOKAN_BASE_WINDOWS_TEXT_H_
#define TOSHOKAN_BASE_WINDOWS_TEXT_H_

// Windows only: the text the Windows API takes and gives. Inside the program
// text is UTF-8.

#include <string>
#include <string_view>

namespace toshokan {

/// `utf8` as UTF-16, for the wide calls.
std::wstring WideFromUtf8(std::string_view utf8);

/// `wide` in `code_page` (CP_UTF8 for UTF-8); a character the code page
/// lacks becomes its default character, '?'.
std::string NarrowFromWide(std::wstring_view wide, unsigned code_page);

/// The system's message for a Windows error code, one printable line in
/// English, with the code: "Access is denied (error 5)".
std::string SystemErrorText(unsigned long error);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_WINDOWS_TEXT_H_

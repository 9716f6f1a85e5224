/*
 * Converts text between the program's UTF-8 and the encodings of Windows calls, and words system
 * error codes. Both conversions call the API twice, first with no buffer to learn the length, then
 * to fill a string of that size.
 */
#include "base/windows_text.h"

#include "base/messages.h"

#include <windows.h>

namespace toshokan {

std::wstring WideFromUtf8(std::string_view utf8) {
  // The API fails on a zero length, so empty text returns early.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string NarrowFromWide(std::wstring_view wide, unsigned code_page) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr,
                                         0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), size, narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::string SystemErrorText(unsigned long error) {
  char text[256] = {};
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  // A failed lookup gives length zero, leaving message empty for the fallback below.
  std::string message(text, length);
  // System messages end in a full stop and a line end, which would otherwise stand before "(error
  // 5)".
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (message.empty()) message = _("system error");
  // TRANSLATORS: the system's words for an error, then its number.
  return Format(_("%s (error %s)"), {message, std::to_string(error)});
}

}  // namespace toshokan

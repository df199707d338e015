/*
 * Converts text at the Windows API boundary. UTF-8 goes to UTF-16 through the aumid converter, and
 * UTF-16 goes back through WideCharToMultiByte in two passes: first it asks for the size, then it
 * fills the buffer. System messages come from FormatMessageW in a buffer the system allocates,
 * with trailing line breaks trimmed before conversion.
 */
#include "platform/windows/system_text.hpp"

#include <windows.h>

#include "aumid/windows_text.hpp"

namespace tovi::platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

std::wstring wide_from_utf8(std::string_view utf8) {
  std::u16string units = aumid::to_utf16_nul(utf8);
  // The header promises no terminating NUL, so the converter's last unit is dropped here.
  units.pop_back();
  return std::wstring(units.begin(), units.end());
}

std::string utf8_from_wide(std::wstring_view wide) {
  // WideCharToMultiByte fails on a zero length, so empty input returns early.
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW finds nothing, n is 0 and the result is empty. For example, "Access is
  // denied.\r\n" is trimmed to "Access is denied.".
  std::wstring_view text(buffer != nullptr ? buffer : L"", n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string out = utf8_from_wide(text);
  // Freed only after the conversion, because text views this buffer.
  if (buffer != nullptr) LocalFree(buffer);
  return out;
}

}  // namespace tovi::platform::windows

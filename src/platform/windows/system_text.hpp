// Text at the Windows API boundary: UTF-8 to UTF-16 and back, and the system's own message for an
// error code or HRESULT.
#pragma once

#include <string>
#include <string_view>

namespace tovi::platform::windows {

// UTF-16 of `utf8`, without a terminating NUL; bytes that are not UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

// UTF-8 of `wide`; a lone surrogate becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// The system's message for a Win32 error code or an HRESULT, without its trailing line break;
// empty when the system has none.
std::string system_message(unsigned long code);

}  // namespace tovi::platform::windows

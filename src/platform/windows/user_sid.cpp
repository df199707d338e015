// Reading the process token's user SID.
#include "platform/windows/user_sid.hpp"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <vector>

#include "platform/windows/system_text.hpp"

namespace tovi::platform::windows {

namespace {

// The error code is read first, because building the message could overwrite the last error.
Unexpected<std::string> failure(const char* call) {
  DWORD code = GetLastError();
  return unexpected(std::string(call) + " failed: " + system_message(code));
}

}  // namespace

Expected<std::string, std::string> current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return failure("OpenProcessToken");
  DWORD size = 0;
  // This sizing call fails on purpose and only reports the buffer size it needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  // A size of 0 means the sizing call itself failed.
  bool ok = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // The code is saved before CloseHandle and restored afterwards, so the failure reports the
  // GetTokenInformation error.
  DWORD code = GetLastError();
  CloseHandle(token);
  if (!ok) {
    SetLastError(code);
    return failure("GetTokenInformation");
  }
  LPWSTR text = nullptr;
  // The Sid points into buffer, which therefore must outlive this call.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return failure("ConvertSidToStringSidW");
  std::string sid = utf8_from_wide(text);
  // The string is allocated by ConvertSidToStringSidW and is released with LocalFree.
  LocalFree(text);
  return sid;
}

}  // namespace tovi::platform::windows

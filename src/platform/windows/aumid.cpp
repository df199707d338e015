// The notification identity on Windows: the display name under the identifier's
// AppUserModelId key of the current user's registry, and the identifier as this process's
// explicit application user model id.
#include "aumid/aumid.hpp"

#include <windows.h>
// after windows.h
#include <shobjidl.h>

#include <string>

#include "aumid/windows_text.hpp"
#include "logging/log.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::aumid {

namespace {

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::string describe(HRESULT hr) {
  return describe_hresult(hr, platform::windows::system_message(static_cast<unsigned long>(hr)));
}

}  // namespace

void register_aumid(std::string_view identifier, std::string_view display_name, const unsigned char*) {
  std::string key_path = "Software\\Classes\\AppUserModelId\\" + std::string(identifier);
  std::u16string key_w = to_utf16_nul(key_path);

  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide(key_w), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_WRITE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    std::u16string name_w = to_utf16_nul("DisplayName");
    std::u16string value_w = to_utf16_nul(display_name);
    status = RegSetValueExW(key, wide(name_w), 0, REG_SZ, reinterpret_cast<const BYTE*>(value_w.c_str()),
                            reg_sz_byte_count(value_w));
    // Closed whatever the write returned; only the write's status is reported.
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) {
    logging::warn(kLogTarget, "[tovi] AUMID registry registration failed: {}",
                  describe(hresult_from_win32(static_cast<std::uint32_t>(status))));
  }

  std::u16string id_w = to_utf16_nul(identifier);
  HRESULT hr = SetCurrentProcessExplicitAppUserModelID(wide(id_w));
  if (FAILED(hr)) {
    logging::warn(kLogTarget, "[tovi] SetCurrentProcessExplicitAppUserModelID failed: {}", describe(hr));
  }
}

}  // namespace tovi::aumid

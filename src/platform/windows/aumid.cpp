// The notification identity on Windows: the display name under the identifier's
// AppUserModelId key of the current user's registry, and the identifier as this process's
// explicit application user model id. Built on Windows only.
#include "aumid/aumid.hpp"

#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "aumid/windows_text.hpp"
#include "logging/log.hpp"

namespace tovi::aumid {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::string system_message(HRESULT hr) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string out;
  if (n != 0 && buffer != nullptr) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  }
  if (buffer != nullptr) LocalFree(buffer);
  return out;
}

std::string describe(HRESULT hr) { return describe_hresult(hr, system_message(hr)); }

}  // namespace

void register_aumid(std::string_view identifier, std::string_view display_name) {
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

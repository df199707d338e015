// Helpers of the Windows test program: a window-less application handle, names no earlier run
// has used, and direct reads of the registry and of files to check results against.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handle/app_handle.hpp"

namespace tovi::test::windows {

// These cases read only the identity.
class TestApp final : public AppHandle {
 public:
  explicit TestApp(std::string identifier) : identity_{"禾朔短信助手", std::move(identifier), "0.1.6"} {}
  const AppIdentity& identity() const override { return identity_; }
  Expected<void, std::string> emit(std::string_view, const nlohmann::json&) override { return {}; }
  Expected<void, std::string> show_toast(std::string_view, std::string_view) override { return {}; }
  void exit(int) override {}
  rt::Runtime& runtime() override { std::abort(); }

 private:
  AppIdentity identity_;
};

// Unique within the Wine prefix, so nothing an earlier run left behind changes a result.
std::string unique_name(std::string_view what);

// UTF-16 of `utf8` as the system converts it.
std::wstring wide(std::string_view utf8);
std::wstring env(const wchar_t* name);
std::filesystem::path own_program();
std::string read_file(const std::filesystem::path& path);
// Lines without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// "Software\Classes\AppUserModelId\{identifier}"
std::wstring key_path(std::string_view identifier);

struct RawValue {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};
// A value of the identifier's key under HKEY_CURRENT_USER as stored, or nullopt.
std::optional<RawValue> read_value(std::string_view identifier, const wchar_t* name);
DWORD value_count(std::string_view identifier);
// The registry's bytes of a REG_SZ value: the UTF-16 units and one NUL unit.
std::vector<BYTE> reg_sz_bytes(std::string_view utf8);

// Makes the identifier's key with permissions that let everyone read it, change its permissions
// back and delete it, but not write to it; fails the test unless the system really refuses a write.
void make_write_denied_key(std::string_view identifier);

}  // namespace tovi::test::windows

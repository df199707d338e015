// The notification identity in the current user's registry: the key and its "DisplayName", and
// the one warning a refused write gives.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "aumid/aumid.hpp"
#include "platform/windows/system_text.hpp"
#include "support/log_capture.hpp"
#include "windows/support.hpp"

namespace tovi::test::windows {
namespace {

using platform::windows::system_message;

std::vector<std::string> warnings(const tovi::test::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& l : log.lines()) {
    if (l.level == tovi::logging::Level::Warn && l.target == "tovi_lib::aumid::win") out.push_back(l.message);
  }
  return out;
}

// The process's explicit id, where the system keeps one to read back (Wine's is a stub).
std::optional<std::wstring> explicit_app_id() {
  PWSTR id = nullptr;
  HRESULT hr = GetCurrentProcessExplicitAppUserModelID(&id);
  if (hr == E_NOTIMPL) return std::nullopt;
  std::wstring out = SUCCEEDED(hr) && id != nullptr ? id : L"<none>";
  CoTaskMemFree(id);
  return out;
}

TEST(NotificationIdentity, DisplayNameIsWrittenAsUtf16WithItsTerminatingNul) {
  struct Case {
    std::string_view product_name;
    std::string_view stored;
  };
  const Case cases[] = {
      {"禾朔短信助手", "禾朔短信助手"},
      {"", "tovi"},              // no product name in the configuration
      {"tovi 𝒯 😀", "tovi 𝒯 😀"},  // beyond the basic plane: surrogate pairs, both units counted
      {"a", "a"},
  };
  for (const auto& c : cases) {
    std::string id = unique_name("display");
    tovi::test::LogCapture log;
    tovi::aumid::register_aumid(id, tovi::aumid::registered_display_name(c.product_name));

    auto value = read_value(id, L"DisplayName");
    ASSERT_TRUE(value) << c.stored;
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    std::vector<BYTE> expected = reg_sz_bytes(c.stored);
    EXPECT_EQ(value->bytes.size(), 2 * (wide(c.stored).size() + 1)) << c.stored;
    EXPECT_EQ(value->bytes, expected) << c.stored;
    EXPECT_EQ(value_count(id), 1u) << "nothing but DisplayName is written";
    EXPECT_TRUE(warnings(log).empty()) << warnings(log).front();
    if (auto app_id = explicit_app_id()) {
      EXPECT_EQ(*app_id, wide(id));
    }
  }
}

TEST(NotificationIdentity, AnExistingKeyKeepsItsOtherValuesAndGetsTheNameAgain) {
  std::string id = unique_name("existing");
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path(id).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t old_name[] = L"old name";
  const wchar_t icon[] = L"C:\\icon.png";
  RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_name), sizeof old_name);
  RegSetValueExW(key, L"IconUri", 0, REG_SZ, reinterpret_cast<const BYTE*>(icon), sizeof icon);
  RegCloseKey(key);

  tovi::aumid::register_aumid(id, "禾朔短信助手");

  EXPECT_EQ(read_value(id, L"DisplayName")->bytes, reg_sz_bytes("禾朔短信助手"));
  EXPECT_EQ(read_value(id, L"IconUri")->bytes, reg_sz_bytes("C:\\icon.png"));
  EXPECT_EQ(value_count(id), 2u);
}

TEST(NotificationIdentity, ADeniedWriteGivesOneWarningWithTheHresultAndTheIdIsStillSet) {
  std::string id = unique_name("denied");
  ASSERT_NO_FATAL_FAILURE(make_write_denied_key(id));

  tovi::test::LogCapture log;
  tovi::aumid::register_aumid(id, "禾朔短信助手");

  const std::string text = system_message(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(warnings(log), std::vector<std::string>{
                               "[tovi] AUMID registry registration failed: HRESULT(0x80070005): " + text});
  EXPECT_FALSE(read_value(id, L"DisplayName"));
  // The id is set whatever the registry did: no warning of its own, and the system reports it
  // where it can.
  if (auto app_id = explicit_app_id()) {
    EXPECT_EQ(*app_id, wide(id));
  }
}

}  // namespace
}  // namespace tovi::test::windows

// The single-instance names against the real kernel objects and window messages: the mutex name
// is accepted in the session namespace and tells a second launch apart, and a handover travels as
// WM_COPYDATA to the message-only window found by its class name.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "desktop/instance_key.hpp"
#include "platform/windows/system_text.hpp"
#include "platform/windows/user_sid.hpp"

namespace {

using namespace tovi::desktop;
using tovi::platform::windows::wide_from_utf8;

// An identifier no other run of this program has used.
std::string fresh_identifier() {
  return "cn.quorbent.tovi.test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

TEST(SingleInstanceObjects, UserSidReadsAsText) {
  auto sid = tovi::platform::windows::current_user_sid();
  ASSERT_TRUE(sid) << sid.error();
  EXPECT_TRUE(sid->starts_with("S-1-")) << *sid;
}

TEST(SingleInstanceObjects, MutexNameTellsTheSecondLaunch) {
  auto sid = tovi::platform::windows::current_user_sid();
  ASSERT_TRUE(sid) << sid.error();
  std::wstring name = wide_from_utf8(instance_mutex_name(fresh_identifier(), *sid));

  HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(first, nullptr) << GetLastError();
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(second);
  CloseHandle(first);

  // Once the holder is gone, the next launch is the first again.
  HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
}

std::optional<Handover> received;

LRESULT CALLBACK handover_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    auto handover = handover_from_copy_data(
        data->dwData, std::string_view(static_cast<const char*>(data->lpData), data->cbData));
    if (!handover) return FALSE;
    received = std::move(*handover);
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(SingleInstanceObjects, HandoverTravelsAsCopyDataToTheMessageWindow) {
  auto sid = tovi::platform::windows::current_user_sid();
  ASSERT_TRUE(sid) << sid.error();
  std::wstring key = wide_from_utf8(instance_key(fresh_identifier(), *sid));
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = handover_window;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = key.c_str();
  ASSERT_NE(RegisterClassExW(&cls), 0) << GetLastError();
  HWND window =
      CreateWindowExW(0, key.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
  ASSERT_NE(window, nullptr) << GetLastError();

  HWND found = FindWindowExW(HWND_MESSAGE, nullptr, key.c_str(), nullptr);
  EXPECT_EQ(found, window);

  Handover sent{{"C:\\tovi\\tovi.exe", "--flag", "中文"}, "C:\\Users\\某人"};
  std::string bytes = encode_handover(sent);
  COPYDATASTRUCT data{kHandoverCopyDataTag, static_cast<DWORD>(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, sent.args);
  EXPECT_EQ(received->cwd, sent.cwd);

  // A message of another program with the same window is not taken for a launch.
  received.reset();
  COPYDATASTRUCT other{1, static_cast<DWORD>(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), FALSE);
  EXPECT_FALSE(received);

  DestroyWindow(window);
  UnregisterClassW(key.c_str(), cls.hInstance);
}

}  // namespace

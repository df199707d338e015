// Single instance on Windows: a named mutex in the session's namespace says whether a launch of the
// same user and identifier runs, and that launch's message-only window, found by class name, takes
// the later launch's arguments and working folder as WM_COPYDATA.
#include "desktop/single_instance.hpp"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/instance_key.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/win32/window_object.hpp"
#include "lifetime/end_process.hpp"
#include "platform/windows/system_text.hpp"
#include "platform/windows/user_sid.hpp"

namespace tovi::desktop {

namespace {

using platform::windows::utf8_from_wide;
using platform::windows::wide_from_utf8;

// A first launch holds the mutex a moment before its window exists.
constexpr auto kFindWindowWait = std::chrono::seconds(5);

std::string current_folder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  folder.resize(GetCurrentDirectoryW(size, folder.data()));
  return utf8_from_wide(folder);
}

HWND find_running(const std::wstring& key) {
  auto deadline = std::chrono::steady_clock::now() + kFindWindowWait;
  for (;;) {
    if (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, key.c_str(), nullptr)) return found;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// True when the running launch took the handover.
bool hand_over(HWND running, const Handover& handover) {
  std::string text = encode_handover(handover);
  COPYDATASTRUCT data{};
  data.dwData = kHandoverCopyDataTag;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = text.data();
  // The running launch may bring its window to the front: a click started this one.
  DWORD pid = 0;
  GetWindowThreadProcessId(running, &pid);
  AllowSetForegroundWindow(pid);
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                             10000, &answer) != 0 &&
         answer == TRUE;
}

}  // namespace

struct SingleInstance::Listener {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  std::wstring class_name;
  DesktopApp* app = nullptr;
  Callback* callback = nullptr;

  ~Listener() { close(); }
  void close() {
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
    if (!class_name.empty()) UnregisterClassW(class_name.c_str(), GetModuleHandleW(nullptr));
    class_name.clear();
    if (mutex != nullptr) CloseHandle(mutex);
    mutex = nullptr;
  }

  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return guard_callback(
        "the single-instance window procedure",
        [&]() -> LRESULT {
          auto* self = win32::window_object<Listener>(hwnd, message, lparam);
          if (message == WM_COPYDATA && self != nullptr) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            auto handover = handover_from_copy_data(
                data->dwData, std::string_view(static_cast<const char*>(data->lpData), data->cbData));
            if (!handover) return FALSE;
            // The sender waits for this answer only; the callback runs once it has it.
            DesktopApp* app = self->app;
            Callback* callback = self->callback;
            post_to_main([app, callback, handover = std::move(*handover)] {
              (*callback)(app->handle(), handover.args, handover.cwd);
            });
            return TRUE;
          }
          return DefWindowProcW(hwnd, message, wparam, lparam);
        },
        // Not taken: the later launch then starts as a client of its own rather than not at all.
        [&]() -> LRESULT {
          return message == WM_COPYDATA ? FALSE : DefWindowProcW(hwnd, message, wparam, lparam);
        });
  }
};

SingleInstance::SingleInstance(Callback callback)
    : callback_(std::move(callback)), listener_(std::make_unique<Listener>()) {}

SingleInstance::~SingleInstance() = default;

Expected<void, std::string> SingleInstance::initialize(DesktopApp& app) {
  auto sid = platform::windows::current_user_sid();
  if (!sid) {
    std::fprintf(stderr, "single instance: %s; starting anyway\n", sid.error().c_str());
    return {};
  }
  const std::string& identifier = app.config().identifier;
  std::wstring key = wide_from_utf8(instance_key(identifier, *sid));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide_from_utf8(instance_mutex_name(identifier, *sid)).c_str());
  if (mutex == nullptr) {
    std::fprintf(stderr, "single instance: cannot create its mutex (%s); starting anyway\n",
                 platform::windows::system_message(GetLastError()).c_str());
    return {};
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    Handover handover{app.args(), current_folder()};
    if (HWND running = find_running(key); running != nullptr && hand_over(running, handover)) {
      // The running instance has it; this launch ends before any window exists.
      end_process(0);
    }
    // The holder cannot be reached: run on as a full instance rather than not at all.
    std::fprintf(stderr, "single instance: the running instance does not answer; starting anyway\n");
    return {};
  }
  listener_->mutex = mutex;
  listener_->app = &app;
  listener_->callback = &callback_;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Listener::proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = key.c_str();
  if (RegisterClassExW(&wc) == 0) {
    std::fprintf(stderr, "single instance: cannot register its window class; later launches start anew\n");
    return {};
  }
  listener_->class_name = key;
  listener_->window = CreateWindowExW(0, key.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                      listener_.get());
  if (listener_->window == nullptr)
    std::fprintf(stderr, "single instance: cannot create its window; later launches start anew\n");
  return {};
}

void SingleInstance::on_exit(DesktopApp&) { listener_->close(); }

}  // namespace tovi::desktop

// Posting to the main thread's message loop, first in, first out.
#include "desktop/main_thread.hpp"

#include <windows.h>

#include <deque>
#include <mutex>

#include "desktop/callback_guard.hpp"
#include "desktop/win32/main_thread.hpp"

namespace tovi::desktop {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;
  bool wake_posted = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // never destroyed: other threads may post while the process ends
  return *q;
}

void run_tasks() {
  Queue& q = queue();
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(q.mutex);
      if (q.tasks.empty()) {
        q.wake_posted = false;
        return;
      }
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
    }
    // One task that fails is logged; the ones behind it still run.
    guard_callback("a task on the main thread", task);
  }
}

LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return guard_callback(
      "the main thread's queue",
      [&] {
        if (message != kRunTasks) return DefWindowProcW(hwnd, message, wparam, lparam);
        run_tasks();
        return LRESULT{0};
      },
      [&] { return message == kRunTasks ? LRESULT{0} : DefWindowProcW(hwnd, message, wparam, lparam); });
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.tasks.push_back(std::move(fn));
  // One wake-up message at a time: the loop drains everything queued when it comes.
  if (q.window != nullptr && !q.wake_posted) q.wake_posted = PostMessageW(q.window, kRunTasks, 0, 0) != FALSE;
}

namespace win32 {

Expected<void, std::string> start_main_thread_queue() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = queue_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"tovi-main-thread";
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return unexpected(std::string("cannot register the main thread's message window"));
  HWND window =
      CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) return unexpected(std::string("cannot create the main thread's message window"));
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.window = window;
  if (!q.tasks.empty() && !q.wake_posted) q.wake_posted = PostMessageW(window, kRunTasks, 0, 0) != FALSE;
  return {};
}

void destroy_thread_windows() {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) -> BOOL {
        DestroyWindow(window);
        return TRUE;
      },
      0);
}

}  // namespace win32

}  // namespace tovi::desktop

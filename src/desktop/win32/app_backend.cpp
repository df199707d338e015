// The Win32 back end of the desktop application: the thread's message loop, and windows hosting a
// web view that serves the local origin from the asset table.
#include "desktop/app_backend.hpp"

#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fmt/format.h>

#include "desktop/app.hpp"
#include "desktop/navigation.hpp"
#include "desktop/opener.hpp"
#include "desktop/serve_asset.hpp"
#include "desktop/web_process_guard.hpp"
#include "desktop/webview_request.hpp"
#include "desktop/win32/bridge.hpp"
#include "desktop/win32/main_thread.hpp"
#include "desktop/win32/system_theme.hpp"
#include "desktop/win32/tray.hpp"
#include "desktop/win32/window.hpp"
#include "logging/log.hpp"
#include "platform/windows/process_end.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop {

namespace win32 {

namespace {

using platform::windows::wide_from_utf8;

// The web view's own data, beside the rest of the client's local data: %LOCALAPPDATA%\<identifier>.
Expected<std::wstring, std::string> webview_data_folder(const std::string& identifier) {
  PWSTR local = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(hr)) {
    CoTaskMemFree(local);
    return unexpected(std::string("cannot find the local application data folder"));
  }
  std::wstring folder = std::wstring(local) + L"\\" + wide_from_utf8(identifier) + L"\\EBWebView";
  CoTaskMemFree(local);
  return folder;
}

#ifndef NDEBUG
// Test builds only: with TOVI_TEST_HOLD_EXIT naming a file, the ending client waits until that file
// exists (five minutes at most) before its windows go. Wine takes a tray icon away itself once its
// window or process is gone; held here, only the client's own deletion can have taken it.
void hold_exit_for_tests() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TOVI_TEST_HOLD_EXIT", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  for (int waited = 0; waited < 3000 && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES; ++waited)
    Sleep(100);
}
#endif

class Backend final : public AppBackend {
 public:
  explicit Backend(DesktopApp& app) : app_(app) {}

  Expected<void, std::string> start() {
    // WebView2 and the shell want a single-threaded apartment on the window's thread.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr))
      return unexpected(fmt::format("cannot initialise COM (0x{:08x})", static_cast<unsigned long>(hr)));
    // Before any window exists: the taskbar groups a window by the id its process had when the
    // window was made, and pins it with the Start-menu shortcut only when that is the shortcut's.
    // The setup step sets it again and reports a failure.
    SetCurrentProcessExplicitAppUserModelID(wide_from_utf8(app_.config().identifier).c_str());
    if (auto ok = start_main_thread_queue(); !ok) return ok;
    if (auto ok = start_system_theme_listener(); !ok) return ok;
    return register_window_class();
  }

  Expected<std::unique_ptr<Window>, std::string> create_window(const WindowConfig& config) override;
  void open_window(Window& window, const WindowConfig& config) override;
  Expected<std::unique_ptr<TrayIcon>, std::string> create_tray(TrayIconSpec spec) override {
    return create_notify_icon(app_, std::move(spec));
  }

  void run() override {
    running_ = true;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    running_ = false;
    // However the application ends from here, nothing of it stays in the tray or on screen: the
    // icons go as on the ends that never come here, then the windows.
    platform::windows::run_process_end_hooks();
#ifndef NDEBUG
    hold_exit_for_tests();
#endif
    destroy_thread_windows();
  }
  bool running() const override { return running_; }
  void quit() override { PostQuitMessage(0); }

 private:
  DesktopApp& app_;
  bool running_ = false;
};

Expected<std::unique_ptr<Window>, std::string> Backend::create_window(const WindowConfig& config) {
  auto made = Win32Window::create(app_, config);
  if (!made) return unexpected(std::move(made.error()));
  Win32Window* window = made->get();
  auto data = webview_data_folder(app_.config().identifier);
  if (!data) return unexpected(std::move(data.error()));

  WebViewHostOptions options;
  options.user_data_folder = std::move(*data);
  options.zoom_hotkeys = config.zoom_hotkeys;
#ifndef NDEBUG
  options.dev_tools = true;
#endif
  DesktopApp* app = &app_;
  WebViewHostCallbacks callbacks;
  callbacks.on_message = [app, window](const std::string& uri, bool top, const std::string& text) {
    receive_web_message(*app, *window, uri, top, text);
  };
  callbacks.on_request = [app](const std::string& uri) {
    return answer_web_resource_request(
        uri, [app](std::string_view path) { return serve_asset(app->config().assets, path); });
  };
  callbacks.on_document_started = [app, window] { app->document_started(*window); };
  callbacks.on_close_requested = [window] { window->request_close(); };
  callbacks.on_failed = [app](const std::string& error) { app->fail_setup(error); };
  callbacks.on_navigation = [app](const NavigationRequest& request) {
    return admit_navigation(request, kHttpLocalOrigin, app->config().grant, &open_with_default_handler);
  };
  auto deaths = std::make_shared<WebProcessGuard>();
  callbacks.on_process_failed = [app, window, deaths](const std::string& why) {
    // The dead document's subscriptions and channels go with it; the page loads afresh and asks
    // the core whether an operator is signed in.
    app->document_started(*window);
    if (!deaths->may_reload(WebProcessGuard::Clock::now())) app->fail_setup(web_process_fatal_text(why));
    logging::warn("tovi::desktop::webview", "{}", web_process_death_line(why));
    return true;
  };
  follow_system_theme(*window);
  auto view = create_webview_host(window->hwnd(), options, std::move(callbacks));
  if (!view) return unexpected(std::move(view.error()));
  window->set_view(std::move(*view));
  install_bridge(*window);
  return std::unique_ptr<Window>(std::move(*made));
}

void Backend::open_window(Window& window, const WindowConfig& config) {
  Win32Window& win = win32_window(window);
  win.deliver_events();
  win.view().navigate(fmt::format("{}/{}", kWebViewLocalOrigin, config.url));
  if (!config.visible) return;
  ShowWindow(win.hwnd(), config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(win.hwnd());
  if (config.focus) win.set_focus();
}

}  // namespace

}  // namespace win32

// Per-monitor DPI awareness comes from the manifest; nothing else is process-wide.
void prepare_toolkit() {}

Expected<std::unique_ptr<AppBackend>, std::string> start_backend(DesktopApp& app) {
  auto backend = std::make_unique<win32::Backend>(app);
  if (auto started = backend->start(); !started) return unexpected(std::move(started.error()));
  return std::unique_ptr<AppBackend>(std::move(backend));
}

}  // namespace tovi::desktop

// The notification-area icon: its hidden owner window, the callbacks mapped to tray events, and the
// menu at the cursor.
#include "desktop/win32/tray.hpp"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <algorithm>

#include "desktop/app.hpp"
#include "desktop/notify_icon.hpp"
#include "desktop/win32/window_object.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop::win32 {

namespace {

constexpr UINT kCallbackMessage = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kOwnerClass = L"tovi-tray";

class NotifyIcon final : public TrayIcon {
 public:
  NotifyIcon(DesktopApp& app, TrayIconSpec spec) : TrayIcon(app, spec.id), spec_(std::move(spec)) {}
  ~NotifyIcon() override {
    if (shown_) {
      NOTIFYICONDATAW data = base_data();
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (owner_ != nullptr) DestroyWindow(owner_);
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

  Expected<void, std::string> start();
  TrayHost host() const override { return shown_ ? TrayHost::NotificationArea : TrayHost::Nowhere; }

 private:
  static LRESULT CALLBACK owner_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kIconId;
    return data;
  }
  void show_icon();
  void on_callback(LPARAM lparam);
  void open_menu();

  TrayIconSpec spec_;
  HWND owner_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  bool shown_ = false;
};

Expected<void, std::string> NotifyIcon::start() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = owner_proc;
  wc.hInstance = module;
  wc.lpszClassName = kOwnerClass;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return unexpected(std::string("cannot register the tray icon's window class"));
  // A hidden top-level window rather than a message-only one: only top-level windows hear the
  // "TaskbarCreated" broadcast.
  owner_ = CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, this);
  if (owner_ == nullptr) return unexpected(std::string("cannot create the tray icon's window"));
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Allowed through to a process without administrator rights too, when it runs elevated.
  ChangeWindowMessageFilterEx(owner_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  icon_ = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kDefaultIconId), IMAGE_ICON,
                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  show_icon();
  return {};
}

// Adds the icon; where no notification area runs yet the icon comes when Explorer announces one.
void NotifyIcon::show_icon() {
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  std::u16string tip = notify_icon_tip(app().config().product_name);
  std::copy(tip.begin(), tip.end(), data.szTip);
  data.szTip[tip.size()] = L'\0';
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (!shown_) return;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
}

LRESULT CALLBACK NotifyIcon::owner_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = win32::window_object<NotifyIcon>(hwnd, message, lparam);
  if (self != nullptr) {
    if (message == kCallbackMessage) {
      self->on_callback(lparam);
      return 0;
    }
    if (message == self->taskbar_created_ && self->taskbar_created_ != 0) {
      // Explorer started again with an empty notification area.
      self->show_icon();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void NotifyIcon::on_callback(LPARAM lparam) {
  NotifyIconAction action = notify_icon_action(static_cast<std::uint64_t>(lparam));
  if (action == NotifyIconAction::None) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  TrayIconEvent event;
  event.kind = TrayIconEventKind::Click;
  event.id = id();
  event.button = action == NotifyIconAction::Restore ? MouseButton::Left : MouseButton::Right;
  event.button_state = MouseButtonState::Up;
  event.x = cursor.x;
  event.y = cursor.y;
  if (spec_.icon_handler) spec_.icon_handler(*this, event);
  if (spec_.menu && opens_tray_menu(event, spec_.menu_on_left_click)) open_menu();
}

void NotifyIcon::open_menu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const auto& items = spec_.menu->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    UINT flags = MF_STRING | (items[i].enabled ? MF_ENABLED : MF_GRAYED);
    AppendMenuW(menu, flags, i + 1, platform::windows::wide_from_utf8(items[i].text).c_str());
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu closes when the user clicks elsewhere only while its owner is the foreground window.
  SetForegroundWindow(owner_);
  UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                   cursor.x, cursor.y, owner_, nullptr));
  PostMessageW(owner_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == 0 || chosen > items.size()) return;
  if (spec_.menu_handler) spec_.menu_handler(app_handle(), MenuEvent{items[chosen - 1].id});
}

}  // namespace

Expected<std::unique_ptr<TrayIcon>, std::string> create_notify_icon(DesktopApp& app, TrayIconSpec spec) {
  auto icon = std::make_unique<NotifyIcon>(app, std::move(spec));
  if (auto ok = icon->start(); !ok) return unexpected(std::move(ok.error()));
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace tovi::desktop::win32

// The notification-area icon: its hidden owner window, the callbacks mapped to tray events, and the
// menu at the cursor.
#include "desktop/win32/tray.hpp"

#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/notify_icon.hpp"
#include "desktop/win32/window_object.hpp"
#include "platform/windows/process_end.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop::win32 {

namespace {

constexpr UINT kCallbackMessage = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kOwnerClass = L"tovi-tray";

// The icons in the notification area, by owner window, for the ends that never reach an icon's
// destructor (the update hand-off, a fatal error): any thread may take them out.
struct ShownIcons {
  std::mutex mutex;
  std::vector<HWND> owners;
};

ShownIcons& shown_icons() {
  static ShownIcons* icons = new ShownIcons;  // never destroyed: used while the process ends
  return *icons;
}

void delete_icon(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
}

void delete_every_icon() {
  ShownIcons& icons = shown_icons();
  std::lock_guard lock(icons.mutex);
  for (HWND owner : icons.owners) delete_icon(owner);
  icons.owners.clear();
}

class NotifyIcon final : public TrayIcon {
 public:
  NotifyIcon(DesktopApp& app, TrayIconSpec spec) : TrayIcon(app, spec.id), spec_(std::move(spec)) {}
  ~NotifyIcon() override {
    // The owner's WM_DESTROY takes the icon out.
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
  void remove_icon();
  void on_callback(WPARAM wparam, LPARAM lparam);
  void open_menu(POINT at);

  TrayIconSpec spec_;
  HWND owner_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  bool shown_ = false;
  // NOTIFYICON_VERSION_4 taken: a keyboard request carries the icon's place in wParam.
  bool version4_ = false;
  std::uint32_t previous_message_ = 0;
};

Expected<void, std::string> NotifyIcon::start() {
  owner_ = create_hidden_window(kOwnerClass, owner_proc, this);
  if (owner_ == nullptr) return unexpected(std::string("cannot create the tray icon's window"));
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Allowed through to a process without administrator rights too, when it runs elevated.
  ChangeWindowMessageFilterEx(owner_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  icon_ =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDefaultIconId), IMAGE_ICON,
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
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  ShownIcons& icons = shown_icons();
  std::lock_guard lock(icons.mutex);
  if (std::find(icons.owners.begin(), icons.owners.end(), owner_) == icons.owners.end())
    icons.owners.push_back(owner_);
}

void NotifyIcon::remove_icon() {
  if (!shown_) return;
  shown_ = false;
  ShownIcons& icons = shown_icons();
  std::lock_guard lock(icons.mutex);
  // Gone already when another thread ended the process's icons.
  if (auto it = std::find(icons.owners.begin(), icons.owners.end(), owner_); it != icons.owners.end()) {
    icons.owners.erase(it);
    delete_icon(owner_);
  }
}

LRESULT CALLBACK NotifyIcon::owner_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return guard_callback(
      "the tray icon's window procedure",
      [&]() -> LRESULT {
        auto* self = win32::window_object<NotifyIcon>(hwnd, message, lparam);
        if (self != nullptr) {
          if (message == kCallbackMessage) {
            self->on_callback(wparam, lparam);
            return 0;
          }
          if (message == WM_DESTROY) {
            self->remove_icon();
            self->owner_ = nullptr;
            return 0;
          }
          if (message == self->taskbar_created_ && self->taskbar_created_ != 0) {
            // Explorer started again with an empty notification area.
            self->show_icon();
            return 0;
          }
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
      },
      [&]() -> LRESULT {
        // The icon leaves with its window whatever else went wrong.
        if (message == WM_DESTROY) delete_icon(hwnd);
        if (message == kCallbackMessage || message == WM_DESTROY) return 0;
        return DefWindowProcW(hwnd, message, wparam, lparam);
      });
}

void NotifyIcon::on_callback(WPARAM wparam, LPARAM lparam) {
  const std::uint32_t message = notify_icon_message(static_cast<std::uint64_t>(lparam));
  const NotifyIconAction action = notify_icon_action(static_cast<std::uint64_t>(lparam), previous_message_);
  previous_message_ = message;
  if (action == NotifyIconAction::None) return;
  // A click happens at the pointer; a key on the focused icon, at the icon.
  POINT cursor{};
  if (version4_ && (message == kNinKeySelect || message == kWmContextMenu)) {
    cursor = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  } else {
    GetCursorPos(&cursor);
  }
  TrayIconEvent event;
  event.kind = TrayIconEventKind::Click;
  event.id = id();
  event.button = action == NotifyIconAction::Restore ? MouseButton::Left : MouseButton::Right;
  event.button_state = MouseButtonState::Up;
  event.x = cursor.x;
  event.y = cursor.y;
  if (spec_.icon_handler) spec_.icon_handler(*this, event);
  if (spec_.menu && opens_tray_menu(event, spec_.menu_on_left_click)) open_menu(cursor);
}

void NotifyIcon::open_menu(POINT at) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const auto& items = spec_.menu->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    UINT flags = MF_STRING | (items[i].enabled ? MF_ENABLED : MF_GRAYED);
    AppendMenuW(menu, flags, i + 1, platform::windows::wide_from_utf8(items[i].text).c_str());
  }
  // The menu closes when the user clicks elsewhere only while its owner is the foreground window.
  SetForegroundWindow(owner_);
  UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, owner_, nullptr));
  PostMessageW(owner_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == 0 || chosen > items.size()) return;
  if (spec_.menu_handler) spec_.menu_handler(app_handle(), MenuEvent{items[chosen - 1].id});
}

}  // namespace

Expected<std::unique_ptr<TrayIcon>, std::string> create_notify_icon(DesktopApp& app, TrayIconSpec spec) {
  platform::windows::at_process_end(delete_every_icon);
  auto icon = std::make_unique<NotifyIcon>(app, std::move(spec));
  if (auto ok = icon->start(); !ok) return unexpected(std::move(ok.error()));
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace tovi::desktop::win32

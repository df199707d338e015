// The notification-area icon's logic on Windows: what a callback message of Shell_NotifyIconW asks
// of the client, and the tip text as NOTIFYICONDATAW's fixed buffer can hold it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovi::desktop {

// The mouse messages the icon's callback reports (the values of <winuser.h>).
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmRButtonUp = 0x0205;
inline constexpr std::uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr std::uint32_t kWmMButtonDown = 0x0207;
inline constexpr std::uint32_t kWmMButtonUp = 0x0208;
inline constexpr std::uint32_t kWmContextMenu = 0x007b;

enum class NotifyIconAction { None, Restore, OpenMenu };

// From the callback's lParam: its low word is the mouse message in every NOTIFYICON_VERSION.
// Releasing the left button brings the window back and releasing the right one opens the menu; the
// presses, double clicks, the middle button, moves and WM_CONTEXTMENU (which follows the right
// release in version 4, and would open the menu twice) do nothing.
NotifyIconAction notify_icon_action(std::uint64_t lparam);

// szTip holds 128 UTF-16 units with its terminating NUL.
inline constexpr std::size_t kNotifyIconTipUnits = 128;

// `text` as UTF-16 of at most kNotifyIconTipUnits - 1 units, cut before a surrogate pair it would
// split; bytes that are not UTF-8 become U+FFFD.
std::u16string notify_icon_tip(std::string_view text);

}  // namespace tovi::desktop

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
// What NOTIFYICON_VERSION_4 adds (<shellapi.h>): NIN_SELECT follows a left release, NIN_KEYSELECT
// is Enter or Space on the icon while it has the keyboard focus.
inline constexpr std::uint32_t kNinSelect = 0x0400;
inline constexpr std::uint32_t kNinKeySelect = 0x0401;

enum class NotifyIconAction { None, Restore, OpenMenu };

// From the callback's lParam, whose low word is the message in every NOTIFYICON_VERSION, and the
// message the icon reported before it. Releasing the left button, or Enter or Space on the focused
// icon, brings the window back; releasing the right button, or the menu key or Shift+F10 on the
// focused icon (WM_CONTEXTMENU), opens the menu. A WM_CONTEXTMENU right after a right release only
// follows it (version 4) and would open the menu twice. The presses, double clicks, the middle
// button, moves and NIN_SELECT do nothing.
NotifyIconAction notify_icon_action(std::uint64_t lparam, std::uint32_t previous_message);

// The message in a callback's lParam.
inline std::uint32_t notify_icon_message(std::uint64_t lparam) {
  return static_cast<std::uint32_t>(lparam & 0xffff);
}

// szTip holds 128 UTF-16 units with its terminating NUL.
inline constexpr std::size_t kNotifyIconTipUnits = 128;

// `text` as UTF-16 of at most kNotifyIconTipUnits - 1 units, cut before a surrogate pair it would
// split; bytes that are not UTF-8 become U+FFFD.
std::u16string notify_icon_tip(std::string_view text);

}  // namespace tovi::desktop

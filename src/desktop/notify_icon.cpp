// The notification-area icon's message mapping and tip text.
#include "desktop/notify_icon.hpp"

#include "aumid/windows_text.hpp"

namespace tovi::desktop {

// Only the low word of lparam picks the case; previous_message matters only for WM_CONTEXTMENU, so
// it must be the message the icon reported just before this one.
NotifyIconAction notify_icon_action(std::uint64_t lparam, std::uint32_t previous_message) {
  switch (notify_icon_message(lparam)) {
    case kWmLButtonUp:
    case kNinKeySelect:
      return NotifyIconAction::Restore;
    case kWmRButtonUp:
      return NotifyIconAction::OpenMenu;
    case kWmContextMenu:
      return previous_message == kWmRButtonUp ? NotifyIconAction::None : NotifyIconAction::OpenMenu;
    default:
      return NotifyIconAction::None;
  }
}

std::u16string notify_icon_tip(std::string_view text) {
  std::u16string tip = aumid::to_utf16_nul(text);
  tip.pop_back();
  // The limit is 127 units, which leaves the last of szTip's 128 for the NUL. If index 126 holds a
  // high surrogate, a cut at 127 would strand it without its low half, so the cut moves to 126.
  std::size_t limit = kNotifyIconTipUnits - 1;
  if (tip.size() > limit) {
    bool splits_pair = tip[limit - 1] >= 0xd800 && tip[limit - 1] <= 0xdbff;
    tip.resize(splits_pair ? limit - 1 : limit);
  }
  return tip;
}

}  // namespace tovi::desktop

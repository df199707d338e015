// The portable notification-icon logic names system values by number; these are the system's.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "desktop/notify_icon.hpp"

namespace tovi::desktop {

static_assert(kWmMouseMove == WM_MOUSEMOVE);
static_assert(kWmLButtonDown == WM_LBUTTONDOWN);
static_assert(kWmLButtonUp == WM_LBUTTONUP);
static_assert(kWmLButtonDblClk == WM_LBUTTONDBLCLK);
static_assert(kWmRButtonDown == WM_RBUTTONDOWN);
static_assert(kWmRButtonUp == WM_RBUTTONUP);
static_assert(kWmRButtonDblClk == WM_RBUTTONDBLCLK);
static_assert(kWmMButtonDown == WM_MBUTTONDOWN);
static_assert(kWmMButtonUp == WM_MBUTTONUP);
static_assert(kWmContextMenu == WM_CONTEXTMENU);
static_assert(kNotifyIconTipUnits == sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t));

}  // namespace tovi::desktop

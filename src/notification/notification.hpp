// Desktop notifications raised by the core: the product's name as the title, the caller's text as
// the body. A toast that cannot be shown is logged and otherwise ignored.
#pragma once

#include <string_view>

#include "handle/app_handle.hpp"

namespace tovi::notification {

// Never reports to the caller: a failure becomes one warning.
void show_notification(AppHandle& app, std::string_view body);

// The same, in the place of the last toast shown under `tag` where the desktop can replace toasts.
void show_notification_in_place(AppHandle& app, std::string_view body, std::string_view tag);

// The tag of the new-message toasts.
inline constexpr std::string_view kNewMessageToastTag = "new-sms";

}  // namespace tovi::notification

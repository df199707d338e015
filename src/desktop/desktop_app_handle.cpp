// The windowed application handle.
#include "desktop/desktop_app_handle.hpp"

#include "desktop/app.hpp"
#include "platform/desktop_notification.hpp"
#include "runtime/runtime.hpp"

namespace tovi::desktop {

// Until this runs, app_ is null and emit reports that the application is not running; identity_ is
// also empty until then.
void DesktopAppHandle::attach(DesktopApp* app, AppIdentity identity) {
  app_ = app;
  identity_ = std::move(identity);
}

Expected<void, std::string> DesktopAppHandle::emit(std::string_view event, const nlohmann::json& payload) {
  if (!app_) return unexpected(std::string("the application is not running"));
  // Delivery happens on the main thread; what can fail here is only a missing application.
  app_->events().emit(std::string(event), payload.dump());
  return {};
}

Expected<void, std::string> DesktopAppHandle::show_toast(std::string_view title, std::string_view body) {
  return platform::show_desktop_notification(identity_.identifier, title, body);
}

Expected<void, std::string> DesktopAppHandle::show_toast_in_place(std::string_view tag,
                                                                  std::string_view title,
                                                                  std::string_view body) {
  return platform::show_desktop_notification(identity_.identifier, title, body, tag);
}

// This forwards to the attached application without checking, so it needs attach to have run.
void DesktopAppHandle::exit(int code) { app_->exit(code); }

// The runtime is the process-wide one and does not depend on the attached application.
rt::Runtime& DesktopAppHandle::runtime() { return rt::global(); }

}  // namespace tovi::desktop

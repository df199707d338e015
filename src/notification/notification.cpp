// Raising a toast through the application handle; the title falls back to the identifier.
#include "notification/notification.hpp"

#include "logging/log.hpp"

namespace tovi::notification {

namespace {

std::string_view title_of(const AppIdentity& identity) {
  return identity.product_name.empty() ? identity.identifier : identity.product_name;
}

void warn_if_failed(const Expected<void, std::string>& shown) {
  if (!shown) logging::warn("tovi_lib::notification", "[tovi] notification failed: {}", shown.error());
}

}  // namespace

void show_notification(AppHandle& app, std::string_view body) {
  warn_if_failed(app.show_toast(title_of(app.identity()), body));
}

void show_notification_in_place(AppHandle& app, std::string_view body, std::string_view tag) {
  warn_if_failed(app.show_toast_in_place(tag, title_of(app.identity()), body));
}

}  // namespace tovi::notification

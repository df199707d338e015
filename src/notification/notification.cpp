// Raising a toast through the application handle; the title falls back to the identifier.
#include "notification/notification.hpp"

#include "logging/log.hpp"

namespace tovi::notification {

void show_notification(AppHandle& app, std::string_view body) {
  const auto& identity = app.identity();
  std::string_view title = identity.product_name.empty() ? identity.identifier : identity.product_name;
  auto shown = app.show_toast(title, body);
  if (!shown) logging::warn("tovi_lib::notification", "[tovi] notification failed: {}", shown.error());
}

}  // namespace tovi::notification

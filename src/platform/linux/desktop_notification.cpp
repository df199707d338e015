// libnotify behind one lock: its connection to the server is set up lazily and shared.
#include "platform/desktop_notification.hpp"

#include <libnotify/notify.h>

#include <mutex>

namespace tovi::platform {

namespace {

// Notification texts must be UTF-8 for the bus; anything else is repaired rather than dropped.
std::string valid_utf8(std::string_view text) {
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace

Expected<void, std::string> show_desktop_notification(std::string_view identifier, std::string_view title,
                                                      std::string_view body) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::string id = valid_utf8(identifier);
  if (!notify_is_initted() && !notify_init(id.c_str())) {
    return unexpected(std::string("the notification library could not be initialised"));
  }
  std::string summary = valid_utf8(title);
  std::string text = valid_utf8(body);
  NotifyNotification* notification = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
  notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(id.c_str()));
  GError* error = nullptr;
  gboolean shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (!shown) {
    std::string message =
        error != nullptr ? error->message : "the notification server refused the notification";
    g_clear_error(&error);
    return unexpected(message);
  }
  return {};
}

}  // namespace tovi::platform

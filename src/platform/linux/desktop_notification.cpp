// libnotify behind one lock: its connection to the server is set up lazily and shared.
#include "platform/desktop_notification.hpp"

#include <libnotify/notify.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "aumid/desktop_entry.hpp"
#include "user_data/user_data.hpp"

namespace tovi::platform {

namespace {

// Notification texts must be UTF-8 for the bus; anything else is repaired rather than dropped.
std::string valid_utf8(std::string_view text) {
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// The application's icon as the desktop entry names it, or empty while there is no such file.
std::string app_icon(const std::string& identifier) {
  auto data_dir = roaming_data_dir();
  if (!data_dir || !aumid::desktop_entry_path(*data_dir, identifier)) return {};
  std::filesystem::path icon = aumid::app_icon_path(*data_dir, identifier);
  std::error_code ec;
  return std::filesystem::is_regular_file(icon, ec) ? icon.string() : std::string();
}

}  // namespace

Expected<void, std::string> show_desktop_notification(std::string_view identifier, std::string_view title,
                                                      std::string_view body, std::string_view replace_tag) {
  static std::mutex mutex;
  // Notifications raised with a tag, kept so that the next one with that tag replaces them.
  static std::map<std::string, NotifyNotification*, std::less<>> tagged;
  std::lock_guard lock(mutex);
  std::string id = valid_utf8(identifier);
  if (!notify_is_initted() && !notify_init(id.c_str())) {
    return unexpected(std::string("the notification library could not be initialised"));
  }
  std::string summary = valid_utf8(title);
  std::string text = valid_utf8(body);
  // The same icon as the desktop entry's, as Windows toasts take theirs through the identity.
  std::string icon = app_icon(id);
  const char* icon_arg = icon.empty() ? nullptr : icon.c_str();
  NotifyNotification* notification = nullptr;
  if (auto it = tagged.find(replace_tag); !replace_tag.empty() && it != tagged.end()) {
    notification = NOTIFY_NOTIFICATION(g_object_ref(it->second));
    notify_notification_update(notification, summary.c_str(), text.c_str(), icon_arg);
  } else {
    notification = notify_notification_new(summary.c_str(), text.c_str(), icon_arg);
    if (!replace_tag.empty())
      tagged.emplace(std::string(replace_tag), NOTIFY_NOTIFICATION(g_object_ref(notification)));
  }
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

// Property values, menu layout and host calls of a StatusNotifierItem, as plain data.
#include "desktop/status_notifier_model.hpp"

namespace tovi::desktop {

// The icon is set only for a non-null rgba and a positive size, as a square of size by size.
// Otherwise width and height stay 0 and the pixmap stays empty.
StatusNotifierProperties status_notifier_properties(const std::string& identifier,
                                                    const std::string& product_name, const std::uint8_t* rgba,
                                                    int size, bool menu_on_left_click) {
  StatusNotifierProperties out;
  out.id = identifier;
  out.title = product_name.empty() ? identifier : product_name;
  out.item_is_menu = menu_on_left_click;
  if (rgba != nullptr && size > 0) {
    out.icon_width = size;
    out.icon_height = size;
    out.icon_argb = argb32_from_rgba(rgba, size, size);
  }
  return out;
}

// rgba must hold width*height*4 bytes. Each pixel's alpha moves to the front, so RGBA bytes
// 10,20,30,40 become 40,10,20,30. A null pointer or a non-positive size gives an empty vector.
std::vector<std::uint8_t> argb32_from_rgba(const std::uint8_t* rgba, int width, int height) {
  std::vector<std::uint8_t> out;
  if (rgba == nullptr || width <= 0 || height <= 0) return out;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out.reserve(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    out.insert(out.end(), {p[3], p[0], p[1], p[2]});
  }
  return out;
}

// Pid 1234 with serial 2 gives org.kde.StatusNotifierItem-1234-2; the serial keeps several icons
// of one process apart.
std::string status_notifier_bus_name(long pid, int serial) {
  return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-" + std::to_string(serial);
}

// Save_As becomes Save__As, so the host shows the underscore instead of taking it as a mnemonic.
std::string dbusmenu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

std::vector<DbusMenuEntry> dbusmenu_entries(const TrayMenu& menu) {
  std::vector<DbusMenuEntry> out;
  // Ids follow menu position from 1, leaving 0 for the root. dbusmenu_choice must get the same
  // entries the host was shown, or an id names a different item.
  std::int32_t next = 1;
  for (const auto& item : menu.items()) {
    out.push_back({next++, item.id, dbusmenu_label(item.text), item.enabled});
  }
  return out;
}

std::optional<std::string> dbusmenu_choice(const std::vector<DbusMenuEntry>& entries, std::int32_t id,
                                           std::string_view event_id) {
  if (event_id != "clicked") return std::nullopt;
  for (const auto& entry : entries) {
    // An id found on a disabled entry chooses nothing; id 0 and unknown ids match no entry.
    if (entry.id == id) return entry.enabled ? std::optional<std::string>(entry.item_id) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<TrayIconEvent> event_from_host_call(const std::string& tray_id, StatusNotifierCall call, int x,
                                                  int y) {
  TrayIconEvent out;
  out.id = tray_id;
  out.kind = TrayIconEventKind::Click;
  out.button_state = MouseButtonState::Up;
  out.x = x;
  out.y = y;
  // Every call becomes a release click at x, y: Activate as left, SecondaryActivate as middle,
  // ContextMenu as right. Scroll has no pointer event.
  switch (call) {
    case StatusNotifierCall::Activate:
      out.button = MouseButton::Left;
      return out;
    case StatusNotifierCall::SecondaryActivate:
      out.button = MouseButton::Middle;
      return out;
    case StatusNotifierCall::ContextMenu:
      out.button = MouseButton::Right;
      return out;
    case StatusNotifierCall::Scroll:
      return std::nullopt;
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

}  // namespace tovi::desktop

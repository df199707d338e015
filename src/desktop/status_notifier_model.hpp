// The values a tray icon shows through the StatusNotifierItem protocol and its menu through
// com.canonical.dbusmenu, and what a host's calls mean for the icon's handlers. Plain data; the
// D-Bus side is in status_notifier.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/tray_model.hpp"

namespace tovi::desktop {

// The item's property values (org.kde.StatusNotifierItem).
struct StatusNotifierProperties {
  std::string id;
  std::string title;  // also the tooltip's title
  std::string category = "ApplicationStatus";
  std::string status = "Active";
  bool item_is_menu = false;
  std::string menu_path = "/MenuBar";
  int icon_width = 0;
  int icon_height = 0;
  std::vector<std::uint8_t> icon_argb;  // IconPixmap: ARGB32, network byte order
};

// `identifier` names the item; the product name (else the identifier) is its title. A host shows
// the menu on activation only when the menu opens on a left click.
StatusNotifierProperties status_notifier_properties(const std::string& identifier,
                                                    const std::string& product_name, const std::uint8_t* rgba,
                                                    int size, bool menu_on_left_click);

// RGBA rows (straight alpha) as ARGB32 pixels, each in network byte order.
std::vector<std::uint8_t> argb32_from_rgba(const std::uint8_t* rgba, int width, int height);

// The well-known bus name an item owns: one per process and icon.
std::string status_notifier_bus_name(long pid, int serial);

// One entry of the exported menu; the root (id 0) holds the items, numbered from 1 in menu order.
struct DbusMenuEntry {
  std::int32_t id = 0;
  std::string item_id;  // the tray menu item's id
  std::string label;    // underscores doubled: a single one marks a mnemonic
  bool enabled = true;
};

std::vector<DbusMenuEntry> dbusmenu_entries(const TrayMenu& menu);
std::string dbusmenu_label(std::string_view text);

// The tray menu item a host's menu event chooses: a "clicked" on an enabled item; hovers, opens,
// closes, the root and unknown ids choose nothing.
std::optional<std::string> dbusmenu_choice(const std::vector<DbusMenuEntry>& entries, std::int32_t id,
                                           std::string_view event_id);

// A host's pointer calls on the item, as the icon's pointer events. A host calls them when the
// button is released over its icon, so each is a release.
enum class StatusNotifierCall { Activate, SecondaryActivate, ContextMenu, Scroll };
std::optional<TrayIconEvent> event_from_host_call(const std::string& tray_id, StatusNotifierCall call, int x,
                                                  int y);

}  // namespace tovi::desktop

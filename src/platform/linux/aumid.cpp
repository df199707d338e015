// The notification identity on Linux: a desktop entry named after the identifier in the user's
// applications folder carries the display name (the registry's DisplayName on Windows) and names
// the application's icon, kept beside it in the user's icon folder; the process's program name
// becomes the identifier (its application user model id).
#include "aumid/aumid.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "aumid/desktop_entry.hpp"
#include "logging/log.hpp"
#include "user_data/user_data.hpp"
#include "util/create_dir.hpp"

namespace tovi::aumid {

namespace {

constexpr int kIconSize = 32;

// The icon as PNG bytes.
Expected<std::string, std::string> icon_png(const unsigned char* rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                               kIconSize * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error != nullptr ? error->message : "the icon could not be encoded";
    g_clear_error(&error);
    return unexpected("icon: " + text);
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// The icon file first, so that the entry never names a file that is not there.
Expected<bool, std::string> register_desktop_entry(std::string_view identifier, std::string_view display_name,
                                                   const unsigned char* icon_rgba) {
  auto data_dir = roaming_data_dir();
  if (!data_dir) return unexpected(std::string(kUnknownPath));
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return unexpected(os_error_text(ec.value()));
  std::filesystem::path icon;
  if (icon_rgba != nullptr) {
    auto png = icon_png(icon_rgba);
    if (!png) return unexpected(png.error());
    icon = app_icon_path(*data_dir, identifier);
    if (auto kept = write_desktop_entry_if_changed(icon, *png); !kept) return unexpected(kept.error());
  }
  return ensure_desktop_entry(*data_dir / "applications", identifier, display_name, program, icon);
}

}  // namespace

void register_aumid(std::string_view identifier, std::string_view display_name,
                    const unsigned char* icon_rgba) {
  if (auto written = register_desktop_entry(identifier, display_name, icon_rgba); !written) {
    logging::warn(kLogTarget, "[tovi] AUMID registry registration failed: {}", written.error());
  }
  // Windows made after this carry the identifier as their class, matching the entry's
  // StartupWMClass; setting the name cannot fail.
  g_set_prgname(std::string(identifier).c_str());
}

}  // namespace tovi::aumid

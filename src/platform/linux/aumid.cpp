// The notification identity on Linux: a desktop entry named after the identifier in the user's
// applications folder carries the display name (the registry's DisplayName on Windows), and the
// process's program name becomes the identifier (its application user model id).
#include "aumid/aumid.hpp"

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

Expected<bool, std::string> register_desktop_entry(std::string_view identifier,
                                                   std::string_view display_name) {
  auto data_dir = roaming_data_dir();
  if (!data_dir) return unexpected(std::string(kUnknownPath));
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return unexpected(os_error_text(ec.value()));
  return ensure_desktop_entry(*data_dir / "applications", identifier, display_name, program);
}

}  // namespace

void register_aumid(std::string_view identifier, std::string_view display_name) {
  if (auto written = register_desktop_entry(identifier, display_name); !written) {
    logging::warn(kLogTarget, "[tovi] AUMID registry registration failed: {}", written.error());
  }
  // Windows made after this carry the identifier as their class, matching the entry's
  // StartupWMClass; setting the name cannot fail.
  g_set_prgname(std::string(identifier).c_str());
}

}  // namespace tovi::aumid

// The generated configuration: every build-time value the running client reads (identity, the
// window list, security, updater settings, package information, the asset source, the default
// window icon and the window grant), assembled once at start and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/asset_table.hpp"
#include "desktop/grant.hpp"
#include "util/expected.hpp"
#include "util/semver.hpp"

namespace tovi::desktop {

using Semver = tovi::Semver;

struct WindowConfig {
  std::string label;
  std::string url;  // page path of the local origin, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct PackageInfo {
  std::string name;
  Semver version;
  std::vector<std::string> authors;
  std::string description;
  std::string build_package_name;
};

// 32 by 32 pixels, RGBA, rows top to bottom.
struct WindowIcon {
  static constexpr int kSize = 32;
  const unsigned char* rgba = nullptr;
};

struct GeneratedConfig {
  std::string product_name;
  std::string identifier;
  Semver version;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;
  UpdaterConfig updater;
  PackageInfo package;
  AssetTable assets;
  WindowIcon default_icon;
  WindowGrant grant;
};

// What the build compiled in: the configuration file and the grant (placeholders already filled by
// the build) and the default icon's pixels.
struct ConfigSources {
  std::string_view app_config_json;
  std::string_view grant_json;
  const unsigned char* default_icon_rgba = nullptr;
};

// Reads the compiled-in texts and moves `assets` into the result. Fails only on a text that does
// not parse (configuration, version, grant).
Expected<GeneratedConfig, std::string> assemble_configuration(AssetTable assets,
                                                              const ConfigSources& sources);

}  // namespace tovi::desktop

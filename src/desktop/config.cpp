// Assembling the generated configuration from the compiled-in texts.
#include "desktop/config.hpp"

#include <nlohmann/json.hpp>

namespace tovi::desktop {

Expected<GeneratedConfig, std::string> assemble_configuration(AssetTable assets,
                                                              const ConfigSources& sources) {
  // Both texts parse inside one try, so a syntax error in either gives the "does not parse"
  // message; type and missing-key errors further down get the "configuration: " prefix instead.
  nlohmann::json conf, grant_json;
  try {
    conf = nlohmann::json::parse(sources.app_config_json);
    grant_json = nlohmann::json::parse(sources.grant_json);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string("configuration does not parse: ") + e.what());
  }
  try {
    // at() throws when "version" is absent, and get() throws when it is not a string; both reach
    // the catch at the end.
    std::string version_text = conf.at("version").get<std::string>();
    auto version = Semver::parse(version_text);
    if (!version) return unexpected("invalid version \"" + version_text + "\"");

    auto grant = WindowGrant::parse(grant_json);
    if (!grant) return unexpected(grant.error());

    // Windows, csp, updater and package start empty and are filled below. Designated initializers
    // must follow the struct's declaration order.
    GeneratedConfig config{
        .product_name = conf.value("productName", std::string()),
        .identifier = conf.at("identifier").get<std::string>(),
        .version = *version,
        .windows = {},
        .csp = std::nullopt,
        .updater = {},
        .package = {},
        .assets = std::move(assets),
        .default_icon = {sources.default_icon_rgba},
        .grant = std::move(*grant),
    };
    const auto& app = conf.at("app");
    for (const auto& w : app.at("windows")) {
      WindowConfig win;
      win.label = w.value("label", std::string("main"));
      win.url = w.value("url", std::string("index.html"));
      // A window without a title takes the product name, which is why config is built before this
      // loop.
      win.title = w.value("title", config.product_name);
      // value() falls back to the default only when the key is missing; a present key of the wrong
      // type throws a type_error and fails the whole configuration.
      win.width = w.value("width", 800);
      win.height = w.value("height", 600);
      win.create = w.value("create", true);
      win.visible = w.value("visible", true);
      win.focus = w.value("focus", true);
      win.resizable = w.value("resizable", true);
      win.decorations = w.value("decorations", true);
      win.maximized = w.value("maximized", false);
      win.fullscreen = w.value("fullscreen", false);
      win.always_on_top = w.value("alwaysOnTop", false);
      win.skip_taskbar = w.value("skipTaskbar", false);
      win.zoom_hotkeys = w.value("zoomHotkeysEnabled", false);
      config.windows.push_back(std::move(win));
    }
    // "security" and "csp" must both exist, or at() throws, but a non-string value such as null
    // leaves csp unset.
    if (const auto& csp = app.at("security").at("csp"); csp.is_string()) config.csp = csp.get<std::string>();
    if (auto plugins = conf.find("plugins"); plugins != conf.end() && plugins->contains("updater")) {
      const auto& u = plugins->at("updater");
      for (const auto& e : u.value("endpoints", std::vector<std::string>{})) {
        // Empty endpoint strings are skipped, so an endpoints list of only "" leaves the updater
        // with none.
        if (!e.empty()) config.updater.endpoints.push_back(e);
      }
      config.updater.pubkey = u.value("pubkey", std::string());
    }
    // A missing "package" becomes an empty object, so every field below takes its default;
    // "buildPackageName" falls back to "tovi".
    const auto& pkg = conf.value("package", nlohmann::json::object());
    // Name and version are copied from the product name and version read above, not from the
    // "package" object.
    config.package = PackageInfo{
        config.product_name, config.version, pkg.value("authors", std::vector<std::string>{}),
        pkg.value("description", std::string()), pkg.value("buildPackageName", std::string("tovi"))};
    return config;
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string("configuration: ") + e.what());
  }
}

}  // namespace tovi::desktop

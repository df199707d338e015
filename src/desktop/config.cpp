// Assembling the generated configuration from the compiled-in texts.
#include "desktop/config.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <tuple>

namespace tovi::desktop {

namespace {

std::optional<unsigned long> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Semver> Semver::parse(std::string_view text) {
  Semver v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, d1));
  auto minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = parse_number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string Semver::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  return pre.empty() ? s : s + "-" + pre;
}

bool operator<(const Semver& a, const Semver& b) {
  if (std::tie(a.major, a.minor, a.patch) != std::tie(b.major, b.minor, b.patch)) {
    return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
  }
  if (a.pre.empty() || b.pre.empty()) return !a.pre.empty() && b.pre.empty();
  return a.pre < b.pre;
}

Expected<GeneratedConfig, std::string> assemble_configuration(AssetTable assets,
                                                              const ConfigSources& sources) {
  nlohmann::json conf, grant_json;
  try {
    conf = nlohmann::json::parse(sources.app_config_json);
    grant_json = nlohmann::json::parse(sources.grant_json);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string("configuration does not parse: ") + e.what());
  }
  try {
    std::string version_text = conf.at("version").get<std::string>();
    auto version = Semver::parse(version_text);
    if (!version) return unexpected("invalid version \"" + version_text + "\"");

    auto grant = WindowGrant::parse(grant_json);
    if (!grant) return unexpected(grant.error());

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
      win.title = w.value("title", config.product_name);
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
    if (const auto& csp = app.at("security").at("csp"); csp.is_string()) config.csp = csp.get<std::string>();
    if (auto plugins = conf.find("plugins"); plugins != conf.end() && plugins->contains("updater")) {
      const auto& u = plugins->at("updater");
      for (const auto& e : u.value("endpoints", std::vector<std::string>{})) {
        if (!e.empty()) config.updater.endpoints.push_back(e);
      }
      config.updater.pubkey = u.value("pubkey", std::string());
    }
    const auto& pkg = conf.value("package", nlohmann::json::object());
    config.package = PackageInfo{
        config.product_name, config.version, pkg.value("authors", std::vector<std::string>{}),
        pkg.value("description", std::string()), pkg.value("buildPackageName", std::string("tovi"))};
    return config;
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string("configuration: ") + e.what());
  }
}

}  // namespace tovi::desktop

// Parsing and checking the window grant.
#include "desktop/grant.hpp"

#include <fmt/format.h>

#include "desktop/glob.hpp"

namespace tovi::desktop {

// "plugin:window|title" parses to {"window","title"}, and "run_job" to {"","run_job"}.
// "plugin:foo" or "plugin:|x" yields family "?" with the whole name as the command. "plugin:app|"
// yields an empty command.
CommandName CommandName::parse(std::string_view full) {
  constexpr std::string_view prefix = "plugin:";
  if (full.substr(0, prefix.size()) == prefix) {
    std::string_view rest = full.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos && bar > 0) {
      return {std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
    }
    // "plugin:" without a family is no framework command; keep it whole so it is refused as one.
    return {"?", std::string(full)};
  }
  return {"", std::string(full)};
}

Expected<WindowGrant, std::string> WindowGrant::parse(const nlohmann::json& grant) {
  // A missing key or a value of the wrong type throws a JSON exception, which the catch below
  // turns into the error text.
  try {
    WindowGrant g;
    std::string origin = grant.at("origin").get<std::string>();
    if (origin != "local") return unexpected("grant: unsupported origin \"" + origin + "\"");
    g.window_patterns_ = grant.at("windows").get<std::vector<std::string>>();
    auto read_map = [](const nlohmann::json& j) {
      std::map<std::string, std::set<std::string>, std::less<>> out;
      for (const auto& [family, commands] : j.items()) {
        auto list = commands.get<std::vector<std::string>>();
        // Lists are merged into sets, so a family that appears twice, or a command listed twice,
        // counts once.
        out[family].insert(list.begin(), list.end());
      }
      return out;
    };
    g.allowed_ = read_map(grant.at("allow"));
    // "deny" and the opener scopes are optional; when they are absent, those lists stay empty.
    if (grant.contains("deny")) g.denied_ = read_map(grant.at("deny"));
    if (auto scopes = grant.find("scopes"); scopes != grant.end() && scopes->contains("opener")) {
      const auto& opener = scopes->at("opener");
      g.url_allow_ = opener.value("allow", std::vector<std::string>{});
      g.url_deny_ = opener.value("deny", std::vector<std::string>{});
    }
    return g;
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string("grant: ") + e.what());
  }
}

bool WindowGrant::allows(const CommandName& name, std::string_view origin,
                         std::string_view window_label) const {
  if (local_only_ && origin != kLocalOrigin) return false;
  bool window_ok = false;
  // A label passes when any pattern matches it. An empty pattern list refuses every window.
  for (const auto& pattern : window_patterns_) window_ok = window_ok || glob_match(pattern, window_label);
  if (!window_ok) return false;
  // A denied entry is checked first, so it wins over an allowed entry for the same command.
  if (auto d = denied_.find(name.family); d != denied_.end() && d->second.count(name.command)) return false;
  auto a = allowed_.find(name.family);
  return a != allowed_.end() && a->second.count(name.command) != 0;
}

bool WindowGrant::url_allowed(std::string_view url) const {
  // Deny patterns are tried first. When no allow pattern matches, including when the allow list is
  // empty, the URL is refused.
  for (const auto& p : url_deny_) {
    if (glob_match(p, url)) return false;
  }
  for (const auto& p : url_allow_) {
    if (glob_match(p, url)) return true;
  }
  return false;
}

std::size_t WindowGrant::command_count() const {
  std::size_t n = 0;
  // Only allowed entries are counted; denied entries are not subtracted.
  for (const auto& [family, commands] : allowed_) n += commands.size();
  return n;
}

std::string acl_error(std::string_view full_name) {
  return fmt::format("Command {} not allowed by ACL", full_name);
}

std::optional<std::string> check_command(const WindowGrant& grant, std::string_view full_name,
                                         std::string_view origin, std::string_view window_label) {
  CommandName name = CommandName::parse(full_name);
  // An application command is judged only by its origin; the grant is not consulted.
  if (!name.is_framework()) {
    if (origin == kLocalOrigin) return std::nullopt;
    return acl_error(full_name);
  }
  // The progress-channel fetch is passed before the grant, so it skips the origin and window
  // checks too.
  if (name.family == "__channel" && name.command == "fetch") return std::nullopt;
  if (grant.allows(name, origin, window_label)) return std::nullopt;
  return acl_error(full_name);
}

}  // namespace tovi::desktop

// The window grant: which framework and plugin commands the page may call, from which origin and
// window, and the link opener's URL scope. Built from config/grant.json at start.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.hpp"

namespace tovi::desktop {

// The page's own origin as the bridge reports it.
inline constexpr std::string_view kLocalOrigin = "tovi://localhost";

// A command name as the page sends it: "plugin:<family>|<command>" for the framework's and plugins'
// commands, the plain name for the application's own.
struct CommandName {
  std::string family;  // empty for an application command
  std::string command;
  static CommandName parse(std::string_view full);
  bool is_framework() const { return !family.empty(); }
};

class WindowGrant {
 public:
  static Expected<WindowGrant, std::string> parse(const nlohmann::json& grant);

  // True when a grant entry covers the command for this origin and window label.
  bool allows(const CommandName& name, std::string_view origin, std::string_view window_label) const;
  // The link opener's scope: allowed when some allowed pattern matches and no denied one does.
  bool url_allowed(std::string_view url) const;
  std::size_t command_count() const;

 private:
  bool local_only_ = true;
  std::vector<std::string> window_patterns_;
  std::map<std::string, std::set<std::string>, std::less<>> allowed_;
  std::map<std::string, std::set<std::string>, std::less<>> denied_;
  std::vector<std::string> url_allow_;
  std::vector<std::string> url_deny_;
};

// The command check every call passes before it runs: the error text when refused.
// Application commands need the local origin only; framework commands need a grant entry; the
// progress-channel fetch is always allowed.
std::optional<std::string> check_command(const WindowGrant& grant, std::string_view full_name,
                                         std::string_view origin, std::string_view window_label);

std::string acl_error(std::string_view full_name);

}  // namespace tovi::desktop

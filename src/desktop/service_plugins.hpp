// The small plugins: desktop notifications (registered, unused by the page), process control
// (restart) and the updater, whose commands reach the update service once one is attached.
#pragma once

#include <functional>

#include "desktop/config.hpp"
#include "desktop/plugin.hpp"

namespace tovi::desktop {

class Notifications final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::string_view family() const override { return "notification"; }
};

class ProcessControl final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  std::string_view family() const override { return "process"; }
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
};

class Updater final : public Plugin {
 public:
  // Answers one updater command ("check", "download", "install", "download_and_install").
  using Service = std::function<bool(DesktopApp&, Window&, const CommandName&, Invocation&)>;

  std::string_view name() const override { return "updater"; }
  std::string_view family() const override { return "updater"; }
  Expected<void, std::string> initialize(DesktopApp& app) override;
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;

  void set_service(Service service) { service_ = std::move(service); }
  const UpdaterConfig& settings() const { return settings_; }

 private:
  UpdaterConfig settings_;
  Service service_;
};

}  // namespace tovi::desktop

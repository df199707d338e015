// The updater plugin: its commands reach the update service (src/desktop/updater/), configured
// from the generated configuration's updater settings and the running version.
#pragma once

#include <memory>
#include <string>

#include "desktop/config.hpp"
#include "desktop/plugin.hpp"

namespace tovi::updater {
class UpdaterCommands;
}

namespace tovi::desktop {

class Updater final : public Plugin {
 public:
  struct Options {
    // A CA to trust besides the system's (development and test builds); empty for none.
    std::string extra_ca_file;
    // The demo backend makes its CA when it first starts: a missing file is skipped.
    bool extra_ca_optional = false;
  };

  explicit Updater(Options options);
  ~Updater() override;

  std::string_view name() const override { return "updater"; }
  std::string_view family() const override { return "updater"; }
  Expected<void, std::string> initialize(DesktopApp& app) override;
  bool handle_command(DesktopApp& app, Window& window, const CommandName& name, Invocation& call) override;
  void on_exit(DesktopApp& app) override;

  const UpdaterConfig& settings() const { return settings_; }

 private:
  Options options_;
  UpdaterConfig settings_;
  std::unique_ptr<updater::UpdaterCommands> commands_;
};

}  // namespace tovi::desktop

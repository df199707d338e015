// Wiring the update service into the desktop layer: resources, progress channels, the system's
// install step.
#include "desktop/updater_plugin.hpp"

#include "desktop/app.hpp"
#include "desktop/updater/commands.hpp"
#include "platform/install.hpp"

namespace tovi::desktop {

Updater::Updater(Options options) : options_(std::move(options)) {}

Updater::~Updater() = default;

Expected<void, std::string> Updater::initialize(DesktopApp& app) {
  // Only the instance that goes on gets here (a second launch has handed over and ended).
  platform::remove_left_over_releases();
  settings_ = app.config().updater;
  const Semver& version = app.config().version;
  auto service = std::make_shared<const updater::UpdateService>(updater::UpdaterSettings{
      .endpoints = settings_.endpoints,
      .pubkey = settings_.pubkey,
      .current_version = version,
      .platform_key = std::string(platform::update_platform_key()),
      .extra_ca_file = options_.extra_ca_file,
      .extra_ca_optional = options_.extra_ca_optional,
      .max_release_bytes = updater::kDefaultMaxReleaseBytes,
      .user_agent = app.config().package.build_package_name + "/" + version.to_string(),
  });
  updater::UpdaterCommands::Host host{
      .resources = &app.resources(),
      .channel =
          [&app](const std::string& label, unsigned long id) {
            return
                [channel = app.channel(label, id)](const nlohmann::json& message) { channel->send(message); };
          },
      .install = platform::install_update,
  };
  commands_ = std::make_unique<updater::UpdaterCommands>(std::move(service), std::move(host));
  return {};
}

bool Updater::handle_command(DesktopApp&, Window&, const CommandName& name, Invocation& call) {
  if (!commands_) return false;
  return commands_->handle(name.command, call);
}

void Updater::on_exit(DesktopApp&) {
  // Transfers still running end as stopped; an install that has begun finishes first.
  if (commands_) commands_->stop();
}

}  // namespace tovi::desktop

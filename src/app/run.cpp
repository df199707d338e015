// The start sequence: plugins, command handler, states, handlers, configuration on its own
// thread, build, event loop.
#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/config_thread.hpp"
#include "app/setup.hpp"
#include "app/window_handlers.hpp"
#include "auth/auth_state.hpp"
#include "auth/lookup/lookup.hpp"
#include "command/dispatch.hpp"
#include "desktop/app.hpp"
#include "desktop/app_backend.hpp"
#include "desktop/opener.hpp"
#include "desktop/page_guard.hpp"
#include "desktop/secret_store.hpp"
#include "desktop/service_plugins.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/updater_plugin.hpp"
#include "lifetime/end_process.hpp"
#include "platform/install.hpp"
#include "tovi/api_config.hpp"
#include "tovi/app_config.hpp"
#include "unread/unread_state.hpp"
#include "util/heap.hpp"
#include "ws/ws_state.hpp"

namespace tovi::generated {
extern const desktop::AssetTableData page_assets;
extern const unsigned char default_window_icon[4096];
extern const std::string_view app_config_json;
}  // namespace tovi::generated

namespace tovi::app {

namespace {

// The backend this build talks to. The demo backend makes its CA when it first starts: until then
// the client starts without it (its requests fail) rather than not at all.
auth::ApiConfig api_config_of_build() {
  auth::ApiConfig config;
  config.api_base = std::string(api_config::api_base);
  std::string ca(api_config::extra_ca_file);
  std::error_code ec;
  if (!ca.empty() && (!api_config::demo_backend || std::filesystem::exists(ca, ec))) {
    config.extra_ca_file = ca;
  }
  return config;
}

}  // namespace

void run() {
  // A restart after an update begins once the previous instance has ended.
  platform::wait_for_predecessor();
  keep_freed_memory();
  desktop::prepare_toolkit();

  desktop::AppBuilder builder;
  builder.args(desktop::read_process_args());
  builder.plugin(std::make_unique<desktop::SingleInstance>(on_second_instance));
  builder.invoke_handler(command::dispatch_command);
  builder.plugin(std::make_unique<desktop::PageGuard>(desktop::kAllPageBlocks));
  builder.plugin(std::make_unique<desktop::Opener>());
  builder.plugin(std::make_unique<desktop::Notifications>());
  builder.plugin(std::make_unique<desktop::Updater>(
      desktop::Updater::Options{std::string(api_config::extra_ca_file), api_config::demo_backend}));
  builder.plugin(std::make_unique<desktop::ProcessControl>());
  // Passwords the sign-in view remembers go to the secret service, not to the page's storage.
  builder.plugin(std::make_unique<desktop::SecretStore>());

  auto auth = auth::AuthState::create(api_config_of_build());
  if (!auth) {
    std::fprintf(stderr, "failed to build global http client: %s\n", auth.error().c_str());
    end_process(101);
  }
  builder.manage(std::move(*auth));
  builder.manage(std::make_shared<auth::lookup::LookupState>());
  builder.manage(std::make_shared<ws::WsState>());
  builder.manage(std::make_shared<unread::UnreadPollState>());
  builder.on_window_event(handle_window_event);
  builder.setup(setup_app);

  desktop::AssetTable assets(generated::page_assets);
  desktop::ConfigSources sources{generated::app_config_json, app_config::grant_json,
                                 generated::default_window_icon};
  desktop::GeneratedConfig config = assemble_on_config_thread(assets, sources);

  auto app = builder.build(std::move(config));
  if (!app) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().c_str());
    end_process(101);
  }
  end_process((*app)->run());
}

}  // namespace tovi::app

// setup_app, step by step in its fixed order.
#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/tray_handlers.hpp"
#include "aumid/aumid.hpp"
#include "auth/auth_state.hpp"
#include "lifetime/end_process.hpp"
#include "logging/init.hpp"
#include "user_data/user_data.hpp"

namespace tovi::app {

Expected<void, std::string> setup_app(desktop::DesktopApp& app) {
  std::shared_ptr<AppHandle> handle = app.handle();

  auto auth = handle->state<auth::AuthState>();
  if (!auth) return unexpected(std::string("state not managed: AuthState"));
  // The sign-in state gets the handle first; a missing AuthState is the only check that returns
  // before the folder and logging steps.
  auth->set_app_handle(handle);

  // Nothing is logged yet (or logging is what failed): standard error is the only trace.
  if (auto dir = ensure_user_data_dir(*handle); !dir) {
    std::fprintf(stderr, "failed to create user data directory: %s\n", dir.error().c_str());
  }
  if (auto logging = logging::init_logging(*handle); !logging) {
    std::fprintf(stderr, "failed to initialize logging: %s\n", logging.error().c_str());
  }

  const AppIdentity& identity = handle->identity();
  // The default icon is passed before its null check below; register_aumid accepts null as no
  // icon.
  aumid::register_aumid(identity.identifier, aumid::registered_display_name(identity.product_name),
                        app.config().default_icon.rgba);

  auto menu = desktop::TrayMenu::with_items({
      {std::string(kShowItemId), "显示", true},
      {std::string(kQuitItemId), "退出", true},
  });
  // A menu failure returns before the icon check, so a missing icon ends the process only after
  // the menu was built.
  if (!menu) return unexpected(menu.error());

  const desktop::WindowIcon& icon = app.config().default_icon;
  if (icon.rgba == nullptr) {
    std::fprintf(stderr, "failed to get default window icon\n");
    // The exit hooks run here first, because this path ends the process instead of returning an
    // error.
    app.run_exit_hooks();
    end_process(101);
  }

  // The menu does not open on a left click: the left-button release goes to
  // handle_tray_icon_event, which brings the window back.
  auto tray = desktop::TrayIconBuilder(std::string(kTrayId))
                  .icon(icon)
                  .menu(std::move(*menu))
                  .show_menu_on_left_click(false)
                  .on_menu_event(handle_tray_menu_event)
                  .on_tray_icon_event(handle_tray_icon_event)
                  .build(app);
  if (!tray) return unexpected(tray.error());
  return {};
}

}  // namespace tovi::app

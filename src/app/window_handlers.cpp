// Window restore for the second launch.
#include "app/window_handlers.hpp"

#include "desktop/app.hpp"
#include "desktop/gtk_app_handle.hpp"

namespace tovi::app {

void show_main_window(const std::shared_ptr<AppHandle>& app) {
  auto* handle = dynamic_cast<desktop::GtkAppHandle*>(app.get());
  if (handle == nullptr) return;
  desktop::Window* window = handle->app().window("main");
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_second_instance(const std::shared_ptr<AppHandle>& app, const std::vector<std::string>&,
                        const std::string&) {
  show_main_window(app);
}

}  // namespace tovi::app

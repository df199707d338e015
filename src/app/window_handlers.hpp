// Bringing the window "main" back, and the second-launch callback that does it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "handle/app_handle.hpp"

namespace tovi::app {

// Unminimizes, shows and focuses the window "main"; a missing window or a failed step is dropped.
void show_main_window(const std::shared_ptr<AppHandle>& app);

// A later launch of the program: its arguments and working directory are ignored.
void on_second_instance(const std::shared_ptr<AppHandle>& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace tovi::app

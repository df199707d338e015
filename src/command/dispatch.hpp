// The application's command handler: matches the page's command names and starts the command.
#pragma once

#include <memory>

#include "handle/app_handle.hpp"
#include "handle/invocation.hpp"

namespace tovi::command {

// True when `call` names one of the application's commands (it is answered later through the
// invocation); false for any other name.
bool dispatch_command(const std::shared_ptr<AppHandle>& app, Invocation& call);

}  // namespace tovi::command

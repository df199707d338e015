// The application's command handler: matches the page's command names and starts the command.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "handle/app_handle.hpp"
#include "handle/invocation.hpp"

namespace tovi::command {

// True when `call` names one of the application's commands: the call has been moved into a new task
// of the runtime, which answers it through the invocation. False for any other name: the call is left
// untouched and the caller rejects it with "Command {} not found".
bool dispatch_command(const std::shared_ptr<AppHandle>& app, Invocation& call);

// The sixteen command names, in the order of the command table.
std::span<const std::string_view> command_names();

}  // namespace tovi::command

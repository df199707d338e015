// The current user's security identifier as text ("S-1-5-21-..."): what keys the single-instance
// names to one user.
#pragma once

#include <string>

#include "util/expected.hpp"

namespace tovi::platform::windows {

// The SID of the process token's user; the failing call and the system's message otherwise.
Expected<std::string, std::string> current_user_sid();

}  // namespace tovi::platform::windows

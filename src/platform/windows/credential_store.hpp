// What only the Windows side of the remembered passwords offers: the uninstaller forgets them all.
#pragma once

#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::platform::windows {

// Deletes every password the client remembered for `identifier` (the generic credentials
// "{identifier}:*"), however many accounts; how many went.
Expected<int, std::string> forget_remembered_passwords(std::string_view identifier);

}  // namespace tovi::platform::windows

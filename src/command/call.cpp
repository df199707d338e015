// Texts of the command channel that do not depend on a parameter's type.
#include "command/call.hpp"

namespace tovi::command {

std::string state_not_managed_text(std::string_view param, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
      param, command);
}

}  // namespace tovi::command

// Windows groups a program's windows by its application user model id, which the setup step
// registers; nothing is named before the first window.
#include "desktop/app_backend.hpp"

namespace tovi::desktop {

void name_program(std::string_view) {}

}  // namespace tovi::desktop

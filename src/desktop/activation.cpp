#include "desktop/activation.hpp"

#include <utility>

namespace tovi::desktop {

namespace {
Activation& pending() {
  static Activation* slot = new Activation();
  return *slot;
}
}  // namespace

std::string launch_token(const char* xdg_activation_token, const char* desktop_startup_id) {
  if (xdg_activation_token != nullptr && *xdg_activation_token != '\0') return xdg_activation_token;
  if (desktop_startup_id != nullptr) return desktop_startup_id;
  return {};
}

void note_activation(Activation activation) { pending() = std::move(activation); }

Activation take_activation() { return std::exchange(pending(), Activation{}); }

}  // namespace tovi::desktop

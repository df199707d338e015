/*
 * Holds two process-wide values in heap objects that are never destroyed, so they stay usable
 * during exit: the launch token read from the environment, and the pending activation, which
 * take_activation hands out and resets to empty.
 */
#include "desktop/activation.hpp"

#include <cstdlib>
#include <utility>

namespace tovi::desktop {

namespace {
Activation& pending() {
  static Activation* slot = new Activation();
  return *slot;
}

std::string& launched_with() {
  static std::string* token = new std::string();
  return *token;
}
}  // namespace

std::string launch_token(const char* xdg_activation_token, const char* desktop_startup_id) {
  // An empty XDG token falls through; DESKTOP_STARTUP_ID is returned even when it is empty.
  if (xdg_activation_token != nullptr && *xdg_activation_token != '\0') return xdg_activation_token;
  if (desktop_startup_id != nullptr) return desktop_startup_id;
  return {};
}

void keep_launch_token() {
  launched_with() = launch_token(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"));
}

const std::string& kept_launch_token() { return launched_with(); }

void note_activation(Activation activation) { pending() = std::move(activation); }

Activation take_activation() { return std::exchange(pending(), Activation{}); }

}  // namespace tovi::desktop

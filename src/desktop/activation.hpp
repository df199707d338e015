// What the desktop hands over with a request to bring the window forward, so that focus-stealing
// prevention lets the window have the focus: the time of the input event that asked (X11) or an
// activation token (startup notification on X11, xdg-activation on Wayland). The source of the
// request notes it; the window's next present takes it.
#pragma once

#include <cstdint>
#include <string>

namespace tovi::desktop {

struct Activation {
  std::uint32_t time = 0;  // the input event's time; 0: none known
  std::string token;       // empty: none
  bool operator==(const Activation&) const = default;
};

// The token a later launch was started with: XDG_ACTIVATION_TOKEN (Wayland), else
// DESKTOP_STARTUP_ID (X11 startup notification); either may be unset (null) or empty.
std::string launch_token(const char* xdg_activation_token, const char* desktop_startup_id);

// Keeps the token this process was started with, for a handover to the running client. Called
// before the toolkit starts: GDK takes DESKTOP_STARTUP_ID out of the environment when it opens an
// X display.
void keep_launch_token();
// What keep_launch_token() kept; empty before it ran.
const std::string& kept_launch_token();

// Main thread only. A later note replaces an earlier one that no present has taken; a field the
// new note leaves empty keeps nothing of the old one.
void note_activation(Activation activation);
// What was noted since the last take; empty after it.
Activation take_activation();

}  // namespace tovi::desktop

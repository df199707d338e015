// How the user learns that the client could not start once its event loop runs: the text goes to
// standard error, and where a desktop gives a windowed program no console (Windows), to a message
// box too. Each back end implements it (src/desktop/gtk/fatal.cpp, src/desktop/win32/fatal.cpp).
#pragma once

#include <string>
#include <string_view>

namespace tovi::desktop {

// Returns once the user has seen it (the message box is closed).
void report_setup_failure(std::string_view product_name, const std::string& text);

}  // namespace tovi::desktop

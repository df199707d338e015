// The page <-> core bridge of the Win32 back end. A document script relays the page's "tovi:invoke"
// DOM events to the web view's postMessage and turns the core's answers, which come back as web
// messages, into "tovi:reply" events; the core's events and channel messages run as scripts in the
// top document. Which calls go through is decided from the web view's record of the sender (top
// frame, local origin) and the window grant, never from what the message says about itself.
#pragma once

#include <string>

#include "desktop/win32/window.hpp"

namespace tovi::desktop::win32 {

// Puts the bridge script into the window's web view; before the page loads.
void install_bridge(Win32Window& window);

// One web message from the window's top document (see WebViewHostCallbacks::on_message).
void receive_web_message(DesktopApp& app, Win32Window& window, const std::string& source_uri, bool top_frame,
                         const std::string& text);

}  // namespace tovi::desktop::win32

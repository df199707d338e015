// The page <-> core bridge of the GTK back end. A script in an isolated world of the top frame relays the
// page's "tovi:invoke" DOM events to a script message handler with replies, adding the calling page's origin
// (read in that world, so the page cannot forge it), and turns answers, events and channel messages back into
// DOM events. Iframes have no bridge and cannot see the handler.
#pragma once

#include <functional>

#include "desktop/window.hpp"
#include "handle/invocation.hpp"

namespace tovi::desktop::gtk {

class WebWindow;

inline constexpr const char* kBridgeWorld = "tovi-bridge";
inline constexpr const char* kBridgeHandler = "tovi";

// Receives every call on the main thread, with `window_label` and `origin` filled in; the
// invocation answers the page from any thread, exactly once (a call dropped unanswered is
// rejected).
using CallSink = std::function<void(Window&, Invocation)>;

// Registers the handler and injects the bridge script into the window's content manager; call
// before the page loads.
void install_bridge(WebWindow& window, CallSink sink);

}  // namespace tovi::desktop::gtk

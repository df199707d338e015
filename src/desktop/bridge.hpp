// What the core sends the page through the bridge: events and progress-channel messages arrive in
// the page as the DOM events "tovi:event" and "tovi:channel", raised by scripts that each back end
// evaluates in its bridge's world (Window::eval_in_bridge).
#pragma once

#include <string>

namespace tovi::desktop {

std::string event_dispatch_script(const std::string& event, const std::string& payload_json);
std::string channel_dispatch_script(unsigned long channel_id, unsigned long index,
                                    const std::string& message_json);

}  // namespace tovi::desktop

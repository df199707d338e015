// The dispatch scripts: the detail travels as one JSON text, so no object crosses between worlds.
#include "desktop/bridge.hpp"

#include <nlohmann/json.hpp>

namespace tovi::desktop {

namespace {

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string event_dispatch_script(const std::string& event, const std::string& payload_json) {
  std::string detail = R"({"event":)" + js_string(event) + R"(,"payload":)" + payload_json + "}";
  return "window.dispatchEvent(new CustomEvent('tovi:event',{detail:" + js_string(detail) + "}));";
}

std::string channel_dispatch_script(unsigned long channel_id, unsigned long index,
                                    const std::string& message_json) {
  std::string detail = R"({"id":)" + std::to_string(channel_id) + R"(,"index":)" + std::to_string(index) +
                       R"(,"message":)" + message_json + "}";
  return "window.dispatchEvent(new CustomEvent('tovi:channel',{detail:" + js_string(detail) + "}));";
}

}  // namespace tovi::desktop

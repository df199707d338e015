// Reading and acting on pushed texts.
#include "ws/inbound.hpp"

#include <exception>

#include "json/json.hpp"
#include "logging/log.hpp"
#include "notification/notification.hpp"

namespace tovi::ws {

std::optional<InboundMsg> read_inbound(std::string_view text) {
  auto msg = json::read<InboundMsg>(text);
  if (!msg) return std::nullopt;
  return std::move(*msg);
}

void handle_inbound_message(AppHandle& app, std::string_view text) {
  auto msg = read_inbound(text);
  if (!msg || msg->type != kRecSmsType) return;
  notification::show_notification(app, kNewSmsBody);
  // The handle's emit reports trouble only by throwing; it must not end the connection task.
  try {
    app.emit("new-sms", nullptr);
  } catch (const std::exception& e) {
    logging::warn("tovi_lib::ws", "[ws] emit new-sms failed: {}", e.what());
  }
}

}  // namespace tovi::ws

// Reading and acting on pushed texts.
#include "ws/inbound.hpp"

#include "json/json.hpp"
#include "logging/log.hpp"
#include "notification/notification.hpp"

namespace tovi::ws {

std::optional<InboundMsg> read_inbound(std::string_view text) {
  auto msg = json::read<InboundMsg>(text);
  if (!msg) return std::nullopt;
  return std::move(*msg);
}

void handle_inbound_message(AppHandle& app, std::string_view text, notification::ToastThrottle* toasts) {
  auto msg = read_inbound(text);
  // Unreadable texts and any type other than REC_SMS return here without a toast or an event.
  if (!msg || msg->type != kRecSmsType) return;
  if (toasts)
    toasts->raise();
  else
    notification::show_notification(app, kNewSmsBody);
  // The event goes out on both toast paths; a failed emit is only logged, so the call still
  // returns normally.
  if (auto emitted = app.emit("new-sms", nullptr); !emitted)
    logging::warn("tovi_lib::ws", "[ws] emit new-sms failed: {}", emitted.error());
}

}  // namespace tovi::ws

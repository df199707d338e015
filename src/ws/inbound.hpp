// Texts the backend pushes over the WebSocket: the one record they are read as, and what the
// client does with each (a new SMS gives a toast and the page's "new-sms" event; the rest is
// ignored).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "handle/app_handle.hpp"
#include "json/record.hpp"
#include "notification/toast_throttle.hpp"

namespace tovi::ws {

inline constexpr std::string_view kRecSmsType = "REC_SMS";
inline constexpr std::string_view kNewSmsBody = "收到新消息";

struct InboundMsg {
  std::string type;

  friend bool operator==(const InboundMsg&, const InboundMsg&) = default;
};

// The record, or none for anything the backend would not send (no log line: such texts are noise).
std::optional<InboundMsg> read_inbound(std::string_view text);

// Returns once the toast is raised and the event emitted; never fails. Every new SMS gets its event;
// with `toasts`, its toast goes through that throttle (a burst shows as one toast), without, each
// gets one of its own.
void handle_inbound_message(AppHandle& app, std::string_view text,
                            notification::ToastThrottle* toasts = nullptr);

}  // namespace tovi::ws

namespace tovi::json {

template <>
struct Record<ws::InboundMsg> {
  using T = ws::InboundMsg;
  static constexpr std::string_view expecting = "struct InboundMsg";
  // ["REC_SMS"] is read like {"type":"REC_SMS"}.
  static constexpr ArrayForm array_form = ArrayForm::exact;
  static constexpr auto fields = std::tuple{required("type", &T::type)};
};

}  // namespace tovi::json

// The push service's managed state and the four operations that steer its one connection task:
// start and stop it, store the operator's notice switch and pass the switch on to the server.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "handle/app_handle.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sync.hpp"

namespace tovi::ws {

inline constexpr std::string_view kNoticeOpenText = R"({"type":"SMS_LIST_NOTICE_OPEN"})";
inline constexpr std::string_view kNoticeCloseText = R"({"type":"SMS_LIST_NOTICE_CLOSE"})";

using NoticeFlag = rt::AsyncLocked<bool>;

struct WsState {
  // Shared with every connection task; the same objects serve the whole process.
  std::shared_ptr<NoticeFlag> notice = std::make_shared<NoticeFlag>(false);
  std::shared_ptr<rt::Notify> wake = std::make_shared<rt::Notify>();
  rt::AsyncLocked<std::optional<rt::TaskHandle>> task;
  rt::AsyncLocked<std::optional<rt::Sender<std::string>>> sender;
};

// Defined beside the connection loop (ws_loop.cpp), which it spawns.
rt::Task<void> start_ws(std::shared_ptr<AppHandle> app, WsState& ws);
rt::Task<void> stop_ws(WsState& ws);
rt::Task<void> set_notice(WsState& ws, bool enabled);
rt::Task<bool> get_notice(WsState& ws);

}  // namespace tovi::ws

// The push service's connection task: keeps one WebSocket to the backend open while an operator is
// signed in (pings, queued notice texts out, pushed texts in), and reconnects after a wait that a
// token renewal cuts short.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "handle/app_handle.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sync.hpp"
#include "runtime/time.hpp"
#include "ws/ws_state.hpp"

namespace tovi::ws {

inline constexpr std::chrono::seconds kReconnectWait{30};
inline constexpr std::chrono::seconds kPingPeriod{8};
// A peer from which nothing (not even the pong of one of three pings) arrived for this long is
// taken as gone.
inline constexpr std::chrono::seconds kSilenceLimit{3 * kPingPeriod};
// TCP, TLS and the upgrade of one attempt; a slow mobile link manages in far less.
inline constexpr std::chrono::seconds kConnectLimit{30};
// New-message toasts closer together than this are merged into one.
inline constexpr std::chrono::seconds kToastInterval{3};

struct WsTimings {
  rt::Clock::duration reconnect_wait = kReconnectWait;
  rt::Clock::duration ping_period = kPingPeriod;
  rt::Clock::duration silence_limit = kSilenceLimit;
  std::chrono::milliseconds connect_limit = kConnectLimit;
  rt::Clock::duration toast_interval = kToastInterval;
};

// The timings start_ws gives new loops; tests shorten them.
void set_ws_timings(WsTimings timings);
WsTimings ws_timings();

// Runs until its task is aborted; finds AuthState through `app` before every attempt.
rt::Task<void> ws_connection_loop(std::shared_ptr<AppHandle> app, std::shared_ptr<NoticeFlag> notice,
                                  std::shared_ptr<rt::Notify> wake, rt::Receiver<std::string> outgoing,
                                  WsTimings timings = {});

// Ends after `wait` or at the wake signal, whichever comes first (a stored wake-up ends it at once).
rt::Task<void> wait_reconnect(rt::Notify& wake, rt::Clock::duration wait = kReconnectWait);

}  // namespace tovi::ws

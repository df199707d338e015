// The push service's connection loop, its start and its reconnect wait.
//
// While connected, the loop waits for the first of three events: a ping tick, a text queued by
// set_notice, something received. The three waits are launched as one parallel group in an order
// that starts at a random one each time, so that none is preferred when several are ready at once.
// The group hands back every wait's outcome, not only the first: a wait that had already taken its
// value when the others were cancelled (a tick that fired, a queued text, a frame) is still acted
// on, so nothing taken is ever dropped.
#include "ws/ws_loop.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <variant>
#include <vector>

#include "auth/auth_state.hpp"
#include "auth/authorized_call.hpp"
#include "auth/yudao/form_urlencoded.hpp"
#include "logging/log.hpp"
#include "ws/handshake_fields.hpp"
#include "ws/inbound.hpp"
#include "ws/ws_client.hpp"

namespace tovi::ws {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kTarget = "tovi_lib::ws";
// The backend answers an upgrade with a token it no longer accepts by a plain 200.
constexpr int kTokenRejectedStatus = 200;
// A backend that keeps answering 200 although the probe found the token good would otherwise get
// attempts and probes back to back for ever.
constexpr int kRejectionsBeforeWait = 3;
constexpr std::string_view kServerClosed = "server closed connection";

std::mutex g_timings_mutex;
WsTimings g_timings;

struct Tick {};
using Incoming = WsConnection::Incoming;
// One waited-for event: a ping tick, the outgoing channel's next text (none once it is closed), or
// the connection's next received item.
using Event = std::variant<Tick, std::optional<std::string>, Incoming>;

enum Branch : std::size_t { kTickBranch, kOutgoingBranch, kIncomingBranch };

struct Loop {
  Loop(std::shared_ptr<AppHandle> a, std::shared_ptr<NoticeFlag> n, std::shared_ptr<rt::Notify> w,
       rt::Receiver<std::string> o, WsTimings t)
      : app(std::move(a)),
        notice(std::move(n)),
        wake(std::move(w)),
        outgoing(std::move(o)),
        timings(t),
        toasts(app, std::string(kNewSmsBody), t.toast_interval) {}

  std::shared_ptr<AppHandle> app;
  std::shared_ptr<NoticeFlag> notice;
  std::shared_ptr<rt::Notify> wake;
  rt::Receiver<std::string> outgoing;
  WsTimings timings;
  // A closed channel answers every wait at once; it is not waited on again.
  bool outgoing_closed = false;
  // Texts taken from the channel whose connection ended before they went out; they go first on the
  // next connection, as if they had stayed queued.
  std::deque<std::string> carried;
  std::minstd_rand random{std::random_device{}()};
  notification::ToastThrottle toasts;
  int rejections_in_a_row = 0;
};

rt::Task<Event> next_tick(rt::Interval& interval) {
  co_await interval.tick();
  co_return Event{Tick{}};
}

rt::Task<Event> next_outgoing(rt::Receiver<std::string>& outgoing) {
  auto text = co_await outgoing.recv();
  co_return Event{std::move(text)};
}

rt::Task<Event> next_incoming(WsConnection& conn) {
  auto item = co_await conn.receive();
  co_return Event{std::move(item)};
}

rt::Task<std::optional<std::string>> send_queued(WsConnection& conn, std::string text) {
  logging::debug(kTarget, "[ws] -> {}", WsFrame{FrameKind::Text, text, std::nullopt}.debug());
  auto sent = co_await conn.send_text(std::move(text));
  if (!sent) co_return std::move(sent.error());
  co_return std::nullopt;
}

// Acts on one event; gives the reason when it ends the connection.
rt::Task<std::optional<std::string>> handle_event(Loop& loop, WsConnection& conn, Event event) {
  if (std::holds_alternative<Tick>(event)) {
    // A peer that reads but never answers would otherwise stay "connected" for ever.
    const auto silent = rt::Clock::now() - conn.last_received();
    if (silent >= loop.timings.silence_limit)
      co_return fmt::format("no frame received for {} ms",
                            std::chrono::duration_cast<std::chrono::milliseconds>(silent).count());
    logging::debug(kTarget, "[ws] -> ping");
    auto sent = co_await conn.send_ping();
    if (!sent) co_return std::move(sent.error());
    co_return std::nullopt;
  }
  if (auto* queued = std::get_if<std::optional<std::string>>(&event)) {
    if (!*queued) {
      loop.outgoing_closed = true;
      co_return std::nullopt;
    }
    co_return co_await send_queued(conn, std::move(**queued));
  }
  auto& item = std::get<Incoming>(event);
  if (!item) co_return std::move(item.error());
  const WsFrame& frame = *item;
  switch (frame.kind) {
    case FrameKind::Text:
      if (logging::enabled(logging::Level::Debug, kTarget))
        logging::debug(kTarget, "[ws] <- {}", logged_text(frame.data));
      handle_inbound_message(*loop.app, frame.data, &loop.toasts);
      break;
    case FrameKind::Pong:
      logging::debug(kTarget, "[ws] <- pong");
      break;
    case FrameKind::Binary:
    case FrameKind::Ping:
      // The client has answered a ping already.
      logging::debug(kTarget, "[ws] <- {}", frame.debug());
      break;
    case FrameKind::Close:
      co_return std::string(kServerClosed);
  }
  co_return std::nullopt;
}

// Runs one open connection until it ends; gives the reason.
rt::Task<std::string> run_connection(Loop& loop, WsConnection& conn) {
  bool resubscribe;
  {
    auto notice = co_await loop.notice->lock();
    resubscribe = *notice;
  }
  if (resubscribe) {
    logging::debug(kTarget, "[ws] -> re-subscribe SMS_LIST_NOTICE_OPEN after (re)connect");
    // The queued texts and the next pings tell whether the connection still works.
    auto ignored = co_await conn.send_text(std::string(kNoticeOpenText));
    (void)ignored;
  }
  while (!loop.carried.empty()) {
    auto text = std::move(loop.carried.front());
    loop.carried.pop_front();
    if (auto reason = co_await send_queued(conn, std::move(text))) co_return std::move(*reason);
  }

  auto interval = co_await rt::make_interval(loop.timings.ping_period);
  auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, next_tick(interval), asio::deferred));
  for (;;) {
    std::vector<Op> ops;
    std::vector<Branch> branches;
    const auto first = static_cast<std::size_t>(loop.random() % 3);
    for (std::size_t i = 0; i < 3; ++i) {
      switch (static_cast<Branch>((first + i) % 3)) {
        case kTickBranch:
          ops.push_back(asio::co_spawn(executor, next_tick(interval), asio::deferred));
          branches.push_back(kTickBranch);
          break;
        case kOutgoingBranch:
          if (loop.outgoing_closed) break;
          ops.push_back(asio::co_spawn(executor, next_outgoing(loop.outgoing), asio::deferred));
          branches.push_back(kOutgoingBranch);
          break;
        case kIncomingBranch:
          ops.push_back(asio::co_spawn(executor, next_incoming(conn), asio::deferred));
          branches.push_back(kIncomingBranch);
          break;
      }
    }

    auto group = asio::experimental::make_parallel_group(std::move(ops));
    auto [order, failures, events] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    // The first wait to end failed only when our own task is being aborted.
    if (failures[order[0]]) std::rethrow_exception(failures[order[0]]);

    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      if (failures[i]) continue;  // cancelled before it took anything
      auto reason = co_await handle_event(loop, conn, std::move(events[i]));
      if (!reason) continue;
      // Texts already taken in this round go out on the next connection instead.
      for (std::size_t rest = k + 1; rest < order.size(); ++rest) {
        const std::size_t j = order[rest];
        if (failures[j] || branches[j] != kOutgoingBranch) continue;
        if (auto& text = std::get<std::optional<std::string>>(events[j]))
          loop.carried.push_back(std::move(*text));
      }
      co_return std::move(*reason);
    }
  }
}

}  // namespace

void set_ws_timings(WsTimings timings) {
  std::lock_guard lock(g_timings_mutex);
  g_timings = timings;
}

WsTimings ws_timings() {
  std::lock_guard lock(g_timings_mutex);
  return g_timings;
}

rt::Task<void> wait_reconnect(rt::Notify& wake, rt::Clock::duration wait) {
  auto timer = rt::sleep(wait);
  auto woken = wake.notified();
  auto first = co_await (std::move(timer) || std::move(woken));
  if (first.index() == 1) logging::debug(kTarget, "[ws] reconnect woken (token refreshed)");
}

namespace {

// One attempt: connect with the current token and, once connected, run the connection to its end.
// True when the reconnect wait comes next, false for a new attempt at once.
rt::Task<bool> attempt(Loop& loop, bool& connected) {
  auto auth = loop.app->state<auth::AuthState>();
  auto token = auth ? auth->get_access_token() : std::nullopt;
  if (!token) {
    logging::debug(kTarget, "[ws] no token, waiting before reconnect");
    loop.rejections_in_a_row = 0;
    co_return true;
  }

  const std::string endpoint = auth->ws_url();
  // A query value: a token holding "&", "#" or a blank must not change the address.
  auto url = fmt::format("{}?token={}", endpoint, auth::yudao::form_urlencode(*token));
  const std::string& origin = auth->origin();
  // A write that stalls as long as a backend request may before it fails loses the connection.
  WsOptions options{handshake_fields(origin, auth->cookie_header_for(origin + "/")),
                    auth->config().extra_ca_file,
                    std::chrono::duration_cast<std::chrono::milliseconds>(loop.timings.connect_limit),
                    auth->config().limits.stall};
  auto opened = co_await WsConnection::connect(std::move(url), std::move(options));
  if (!opened) {
    const auto& error = opened.error();
    if (error.http_status == kTokenRejectedStatus) {
      logging::warn(kTarget, "[ws] connect failed (likely token): {}", error.text);
      co_await auth::probe_permission_info(*auth);
      // The probe renewed the token or signed the operator out; try again at once.
      if (++loop.rejections_in_a_row < kRejectionsBeforeWait) co_return false;
    } else {
      logging::warn(kTarget, "[ws] connect failed: {}", error.text);
    }
    loop.rejections_in_a_row = 0;
    co_return true;
  }

  loop.rejections_in_a_row = 0;
  connected = true;
  logging::info(kTarget, "[ws] connected: {}", endpoint);
  std::unique_ptr<WsConnection> conn = std::move(*opened);
  auto reason = co_await run_connection(loop, *conn);
  // Dropped without a closing handshake of our own.
  conn.reset();
  logging::warn(kTarget, "[ws] disconnected: {}", reason);
  co_await auth::probe_permission_info(*auth);
  co_return true;
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

rt::Task<void> ws_connection_loop(std::shared_ptr<AppHandle> app, std::shared_ptr<NoticeFlag> notice,
                                  std::shared_ptr<rt::Notify> wake, rt::Receiver<std::string> outgoing,
                                  WsTimings timings) {
  Loop loop(std::move(app), std::move(notice), std::move(wake), std::move(outgoing), timings);
  for (;;) {
    bool connected = false;
    bool wait = true;
    std::exception_ptr failure;
    try {
      wait = co_await attempt(loop, connected);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Our own abort ends the task; any other fault is one more failed connection, never the
      // silent end of the push service.
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) std::rethrow_exception(failure);
      if (connected)
        logging::warn(kTarget, "[ws] disconnected: {}", describe(failure));
      else
        logging::warn(kTarget, "[ws] connect failed: {}", describe(failure));
      loop.rejections_in_a_row = 0;
      wait = true;
    }
    if (wait) co_await wait_reconnect(*loop.wake, timings.reconnect_wait);
  }
}

rt::Task<void> start_ws(std::shared_ptr<AppHandle> app, WsState& ws) {
  co_await stop_ws(ws);
  auto [sender, receiver] = rt::unbounded_channel<std::string>();
  {
    auto slot = co_await ws.sender.lock();
    // The sending end that was there (from an overlapping start) goes, closing its channel.
    *slot = std::move(sender);
  }
  auto slot = co_await ws.task.lock();
  // A task stored by a start that overlapped ours is stopped, so that only one loop ever runs.
  if (*slot) (*slot)->abort();
  // Spawned under the lock with no wait before the store, so the new handle cannot go missing.
  *slot =
      app->runtime().spawn(ws_connection_loop(app, ws.notice, ws.wake, std::move(receiver), ws_timings()));
}

}  // namespace tovi::ws

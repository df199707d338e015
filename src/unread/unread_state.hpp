// The unread-count poll's managed state: the handle of the running poll, if any.
#pragma once

#include <memory>
#include <optional>

#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sync.hpp"

namespace tovi::unread {

struct UnreadPollState {
  rt::AsyncLocked<std::optional<rt::TaskHandle>> task;
};

// Defined beside the poll itself (unread_poll.cpp), which it spawns.
rt::Task<void> start_unread_poll(std::shared_ptr<AppHandle> app, UnreadPollState& state);
// Aborts the running poll without waiting for it.
rt::Task<void> stop_unread_poll(UnreadPollState& state);

}  // namespace tovi::unread

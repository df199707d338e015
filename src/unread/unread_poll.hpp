// The unread-count poll: while an operator is signed in, asks the backend's unread-notice count at
// once and then every period; the count is only logged, so the poll mainly keeps checking the
// sign-in (a rejected token is renewed or the operator signed out on the way).
#pragma once

#include <chrono>
#include <memory>

#include "handle/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "unread/unread_state.hpp"

namespace tovi::unread {

inline constexpr std::chrono::seconds kPollPeriod{300};

// The period start_unread_poll gives new polls; tests shorten it.
void set_poll_period(std::chrono::steady_clock::duration period);
std::chrono::steady_clock::duration poll_period();

// Runs until its task is aborted; finds AuthState through `app`.
rt::Task<void> unread_poll_loop(std::shared_ptr<AppHandle> app, std::chrono::steady_clock::duration period);

}  // namespace tovi::unread

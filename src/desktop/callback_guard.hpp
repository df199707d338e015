// Callbacks handed to C code (GTK and GDBus signal handlers, GLib sources, WebView2 event handlers,
// window procedures) must never let an exception through: unwinding into the C frames beneath them
// ends the process. Each runs its body through guard_callback, which logs what the body met and
// then runs the fallback its caller chose: carrying on, or a refusal or the fatal setup failure
// where going on would not be safe.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tovi::desktop {

// One warn line naming the callback and what it met. Never throws.
void log_callback_exception(std::string_view callback, const std::exception_ptr& error) noexcept;

// Runs `body`; when it throws, logs that and answers `fallback()` instead. The fallback is the last
// word: written with calls that do not throw (one that does still ends the process).
template <typename Body, typename Fallback>
auto guard_callback(std::string_view callback, Body&& body, Fallback&& fallback) noexcept
    -> std::invoke_result_t<Body> {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    log_callback_exception(callback, std::current_exception());
  }
  return std::forward<Fallback>(fallback)();
}

// For a callback with nothing to answer, which carries on after a logged failure.
template <typename Body>
void guard_callback(std::string_view callback, Body&& body) noexcept {
  guard_callback(callback, std::forward<Body>(body), [] {});
}

}  // namespace tovi::desktop

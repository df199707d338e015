// When the web engine's process dies the window loads its page again in a new one; a page or an
// engine that dies on every load would loop for ever, so the third death within a minute is fatal.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace tovi::desktop {

class WebProcessGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kDeathsAllowed = 2;
  static constexpr std::chrono::seconds kWindow{60};

  // Records a death at `now`; true when the page may be loaded again.
  bool may_reload(Clock::time_point now) {
    while (!deaths_.empty() && now - deaths_.front() >= kWindow) deaths_.pop_front();
    deaths_.push_back(now);
    return static_cast<int>(deaths_.size()) <= kDeathsAllowed;
  }

 private:
  std::deque<Clock::time_point> deaths_;
};

// The warn line of a death and the fatal text when the guard gives up; `why` as the engine says it.
std::string web_process_death_line(std::string_view why);
std::string web_process_fatal_text(std::string_view why);

}  // namespace tovi::desktop

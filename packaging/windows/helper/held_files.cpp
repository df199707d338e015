/*
 * Classifies Windows errors as a hold by another program, and reruns an attempt with a pause that
 * doubles (10, 20, 40 ms, then capped at 250 ms). It stops once the attempt succeeds, fails for
 * another reason, or the next pause would run past the deadline.
 */
#include "held_files.hpp"

#include <algorithm>
#include <thread>

namespace tovi::setup {

bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_DIR_NOT_EMPTY;
}

DWORD retry_while_held(const std::function<DWORD()>& attempt, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (auto pause = std::chrono::milliseconds(10);;
       pause = std::min(pause * 2, std::chrono::milliseconds(250))) {
    const DWORD error = attempt();
    // The deadline is checked before sleeping, so the last attempt is made without a pause that
    // would end after it.
    if (error == 0 || !held_by_another_program(error) || std::chrono::steady_clock::now() + pause > deadline)
      return error;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace tovi::setup

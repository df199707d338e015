#include "desktop/callback_guard.hpp"

#include <new>
#include <stdexcept>

#include "logging/log.hpp"

namespace tovi::desktop {

void log_callback_exception(std::string_view callback, const std::exception_ptr& error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      logging::warn("tovi::desktop", "[tovi] {} failed: {}", callback, e.what());
    } catch (...) {
      logging::warn("tovi::desktop", "[tovi] {} failed: an unknown exception", callback);
    }
  } catch (...) {
    // Not even the line could be written (out of memory): the callback still returns.
  }
}

}  // namespace tovi::desktop

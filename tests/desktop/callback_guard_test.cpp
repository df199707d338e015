// What a callback handed to C code does with an exception: it stops there, is logged, and the
// caller's fallback answers.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "desktop/callback_guard.hpp"
#include "support/log_capture.hpp"

namespace {

using tovi::desktop::guard_callback;
using tovi::logging::Level;

TEST(CallbackGuard, AnExceptionIsLoggedAndTheFallbackAnswers) {
  tovi::test::LogCapture log;
  EXPECT_EQ(guard_callback("drop handler", [] { return 7; }, [] { return -1; }), 7);
  EXPECT_TRUE(log.messages(Level::Warn).empty());

  EXPECT_EQ(guard_callback(
                "drop handler", []() -> int { throw std::invalid_argument("invalid UTF-8 byte"); },
                [] { return -1; }),
            -1);
  EXPECT_TRUE(log.contains(Level::Warn, "tovi::desktop", "[tovi] drop handler failed: invalid UTF-8 byte"));

  bool fell_back = false;
  guard_callback("window procedure", [] { throw 42; }, [&] { fell_back = true; });
  EXPECT_TRUE(fell_back);
  EXPECT_TRUE(log.contains(Level::Warn, "tovi::desktop", "[tovi] window procedure failed: an unknown exception"));

  guard_callback("idle source", [] { throw std::bad_alloc(); });
  EXPECT_EQ(log.messages(Level::Warn).size(), 3u);
}

}  // namespace

// Window sizes and the scale factor at the DPI of the monitor a window opens on. Built for Linux and
// run under Wine as well.
#include <gtest/gtest.h>

#include "desktop/dpi.hpp"

namespace {

using namespace tovi::desktop;

TEST(Dpi, ScaleAndSizesFollowTheMonitorsDpi) {
  struct Case {
    unsigned dpi;
    double scale;
    int width;   // of 800 logical pixels
    int height;  // of 600
  };
  const Case cases[] = {
      {96, 1.0, 800, 600},     {120, 1.25, 1000, 750}, {144, 1.5, 1200, 900},
      {168, 1.75, 1400, 1050}, {192, 2.0, 1600, 1200}, {0, 1.0, 800, 600},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(dpi_scale(c.dpi), c.scale) << c.dpi;
    EXPECT_EQ(logical_to_physical(800, c.dpi), c.width) << c.dpi;
    EXPECT_EQ(logical_to_physical(600, c.dpi), c.height) << c.dpi;
  }
  // Rounded to the nearest pixel, as MulDiv does: 1 logical pixel at 144 dpi is 1.5, so 2.
  EXPECT_EQ(logical_to_physical(1, 144), 2);
  EXPECT_EQ(logical_to_physical(1, 120), 1);
}

}  // namespace

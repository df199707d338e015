// Logical pixels (96 per inch) and the physical pixels of a display of some DPI; the Win32 back end
// sizes its window with these, and the page reads the factor.
#pragma once

namespace tovi::desktop {

inline constexpr unsigned kLogicalDpi = 96;

// Physical pixels per logical pixel: 1.5 at 144 dpi. A DPI the system could not tell counts as 96.
constexpr double dpi_scale(unsigned dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / kLogicalDpi; }

// `logical` pixels at `dpi`, rounded to the nearest physical pixel as the system rounds.
constexpr int logical_to_physical(int logical, unsigned dpi) {
  if (dpi == 0) dpi = kLogicalDpi;
  long long scaled = static_cast<long long>(logical) * dpi;
  long long half = kLogicalDpi / 2;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / kLogicalDpi : -((-scaled + half) / kLogicalDpi));
}

}  // namespace tovi::desktop

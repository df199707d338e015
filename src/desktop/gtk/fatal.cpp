// A desktop session started from a terminal or a launcher keeps standard error: that is enough.
#include "desktop/fatal.hpp"

#include <cstdio>

namespace tovi::desktop {

void report_setup_failure(std::string_view, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace tovi::desktop

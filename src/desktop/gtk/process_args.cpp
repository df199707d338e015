// The process's command line on Linux, from /proc.
#include <fstream>
#include <iterator>

#include "desktop/app.hpp"

namespace tovi::desktop {

std::vector<std::string> read_process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // /proc/self/cmdline ends each argument with a NUL, so "a\0b\0" gives {"a", "b"}. After the last
  // NUL, start equals size and the loop stops without adding an empty final entry.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace tovi::desktop

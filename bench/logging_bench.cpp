// Cost of one log line: admitted (formatted and written to the log file) and filtered out (the
// level test alone). Run by hand; build the release preset for figures worth comparing.
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "logging/log.hpp"
#include "logging/rotating_file_sink.hpp"

namespace {

template <class F>
double ns_per_call(int iterations, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) f(i);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "tovi-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  tovi::logging::install(std::make_shared<tovi::logging::RotatingFileSink>(dir),
                         *tovi::logging::LevelSpec::parse("info"));

  const double filtered = ns_per_call(
      10'000'000, [](int i) { tovi::logging::debug("tovi_lib::unread", "[unread] count={}", i); });
  const double admitted =
      ns_per_call(100'000, [](int i) { tovi::logging::info("tovi_lib::unread", "[unread] count={}", i); });
  tovi::logging::uninstall();
  std::filesystem::remove_all(dir);

  fmt::print("filtered-out line: {:.1f} ns (goal: under 20 ns, no formatting)\n", filtered);
  fmt::print("admitted line:     {:.1f} ns (formatted and written to the file)\n", admitted);
  return 0;
}

// Names of the log files: the current file, rotated files stamped with the moment their file was
// opened or last rotated, the ".restart-NNNN" form for a stamp already taken, and the tidying that
// keeps only the newest rotated files.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::logging {

inline constexpr std::string_view kCurrentLogFileName = "tovi_rCURRENT.log";

// "tovi_r%Y-%m-%d_%H-%M-%S" of `moment` in local time.
std::string rotated_stem(std::chrono::system_clock::time_point moment);

// The name a file rotated with `moment` as its stamp gets in `dir`: the plain "{stem}.log" when
// neither it nor any "{stem}.restart-N.log" exists, else ".restart-" with one more than the highest
// N found (0000 when only the plain name is taken).
std::string free_rotated_name(const std::filesystem::path& dir, std::chrono::system_clock::time_point moment);

// A rotated file's name read back; nullopt for anything else (the current file included).
struct RotatedName {
  std::string stamp;  // "%Y-%m-%d_%H-%M-%S", fixed width, so it orders as time does
  long restart = -1;  // -1 for the plain name, which always came before its restarts
  auto operator<=>(const RotatedName&) const = default;
};
std::optional<RotatedName> parse_rotated_name(std::string_view file_name);

// Deletes every rotated file in `dir` but the `keep` newest. Failures go to standard error.
void remove_old_rotated_files(const std::filesystem::path& dir, std::size_t keep);

}  // namespace tovi::logging

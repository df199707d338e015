/*
 * Builds, reads back and prunes the names of rotated log files. free_rotated_name turns a stamp
 * into "tovi_r{stamp}.log" or, when that name or any restart of it exists, the next
 * ".restart-NNNN" name found by scanning the folder. parse_rotated_name does the reverse and
 * accepts only names whose stamp and restart number check out. remove_old_rotated_files lists the
 * folder, keeps the regular files that parse, sorts them newest first by stamp and then restart,
 * and deletes every one past the count kept. Filesystem errors never throw: they end a scan or are
 * printed to standard error.
 */
#include "logging/log_file_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "util/path_text.hpp"

namespace tovi::logging {
namespace {

// kCurrentLogFileName shares this prefix, but what follows it ("CURRENT.log") is shorter than a
// stamp, so parse_rotated_name rejects it and the current file is never pruned.
constexpr std::string_view kPrefix = "tovi_r";
constexpr std::string_view kRestart = ".restart-";
constexpr std::string_view kSuffix = ".log";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects only digits, which every caller has checked first; "0042" gives 42.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// "YYYY-MM-DD_HH-MM-SS" with plausible fields.
bool valid_stamp(std::string_view s) {
  // The layout is checked one character at a time: '-' at 4, 7, 13 and 16, '_' at 10, and a digit
  // everywhere else. The day is not checked against the month, and a second of 60 is allowed.
  if (s.size() != 19) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool sep = i == 4 || i == 7 || i == 13 || i == 16;
    if (sep ? s[i] != '-' : i == 10 ? s[i] != '_' : (s[i] < '0' || s[i] > '9')) return false;
  }
  const int month = number(s.substr(5, 2)), day = number(s.substr(8, 2));
  const int hour = number(s.substr(11, 2)), minute = number(s.substr(14, 2)),
            second = number(s.substr(17, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

// Restart numbers of "{stem}.restart-N.log" files; the digits may outgrow four.
std::optional<long> restart_number(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  name.remove_prefix(stem.size());
  if (!name.starts_with(kRestart) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kRestart.size());
  name.remove_suffix(kSuffix.size());
  // At most nine digits, so the value still fits the int that number() builds. "0007" gives 7, and
  // more than four digits are accepted.
  if (!all_digits(name) || name.size() > 9) return std::nullopt;
  return number(name);
}

}  // namespace

std::string rotated_stem(std::chrono::system_clock::time_point moment) {
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  // The stamp is 19 characters plus the terminator, so 32 bytes leave room to spare.
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(kPrefix) + buf;
}

std::string free_rotated_name(const std::filesystem::path& dir,
                              std::chrono::system_clock::time_point moment) {
  const std::string stem = rotated_stem(moment);
  const std::string plain = stem + std::string(kSuffix);
  std::error_code ec;
  bool taken = std::filesystem::exists(dir / plain, ec);
  // Starts at -1 so that a folder holding only the plain name yields restart 0000.
  long highest = -1;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Example: with "{stem}.log", "{stem}.restart-0000.log" and "{stem}.restart-0003.log" present,
    // highest ends at 3 and the result is restart 0004. Numbers in gaps are not reused.
    if (auto n = restart_number(path_to_utf8(it->path().filename()), stem)) {
      taken = true;
      highest = std::max(highest, *n);
    }
  }
  if (!taken) return plain;
  // {:04} pads to four digits but never cuts, so restart 12345 is written in full.
  return fmt::format("{}{}{:04}{}", stem, kRestart, highest + 1, kSuffix);
}

std::optional<RotatedName> parse_rotated_name(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  if (name.size() < 19 || !valid_stamp(name.substr(0, 19))) return std::nullopt;
  // -1 marks the plain name, so it sorts before restart 0 of the same stamp.
  RotatedName out{std::string(name.substr(0, 19)), -1};
  std::string_view rest = name.substr(19);
  if (rest == kSuffix) return out;
  // With an empty stem, restart_number only checks that the rest is exactly ".restart-N.log".
  auto n = restart_number(rest, "");
  if (!n) return std::nullopt;
  out.restart = *n;
  return out;
}

void remove_old_rotated_files(const std::filesystem::path& dir, std::size_t keep) {
  std::vector<std::pair<RotatedName, std::filesystem::path>> rotated;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Folders and other entries that are not regular files are skipped even when their names
    // parse. An entry whose type cannot be read counts as not regular.
    if (!it->is_regular_file(type_ec)) continue;
    if (auto parsed = parse_rotated_name(path_to_utf8(it->path().filename())))
      rotated.emplace_back(std::move(*parsed), it->path());
  }
  // When the listing fails partway, nothing is deleted, so an incomplete list never decides which
  // files are the oldest.
  if (ec) {
    fmt::print(stderr, "tovi log: cannot list {}: {}\n", path_to_utf8(dir), ec.message());
    return;
  }
  if (rotated.size() <= keep) return;
  // Sorts by (stamp, restart) in descending order, so indices from keep onward are the oldest.
  // Example: keep 7 with 10 rotated files deletes the last three.
  std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = keep; i < rotated.size(); ++i) {
    std::error_code rm;
    // remove returns false without an error when the file is already gone; only a real error is
    // reported.
    if (!std::filesystem::remove(rotated[i].second, rm) && rm)
      fmt::print(stderr, "tovi log: cannot delete {}: {}\n", path_to_utf8(rotated[i].second), rm.message());
  }
}

}  // namespace tovi::logging

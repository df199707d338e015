// Semantic versions (major.minor.patch, optional pre-release and build metadata) and their order:
// the configured version of the build and the version a release manifest offers.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

struct Semver {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers after "-", dot-separated; empty for a release
  std::string build;  // build metadata after "+"; empty for none

  // Strict SemVer 2.0.0 text; nothing for anything else (leading zeros, empty identifiers, a "v").
  static std::optional<Semver> parse(std::string_view text);
  std::string to_string() const;

  // Major, minor, patch, then pre-release (a pre-release sorts below its release, identifiers
  // compare numerically or in ASCII order, numeric below alphanumeric, fewer below more), then
  // build metadata (none below any, identifiers compared the same way), so that the order is total.
  friend std::strong_ordering operator<=>(const Semver& a, const Semver& b);
  friend bool operator==(const Semver& a, const Semver& b) { return (a <=> b) == 0; }
};

}  // namespace tovi

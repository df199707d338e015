// Parsing and ordering semantic versions.
#include "util/semver.hpp"

#include <charconv>
#include <tuple>

namespace tovi {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_chars(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
             std::string_view::npos;
}

std::optional<std::uint64_t> numeric_part(std::string_view s) {
  // "0" alone is allowed but "07" is not; a value too large for 64 bits fails in from_chars with
  // an error code, so it also gives nothing.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Calls f on each dot-separated identifier; false as soon as f refuses one.
template <class F>
bool each_identifier(std::string_view list, F f) {
  // An empty list still calls f once with "", and "a..b" or "a." yield an empty identifier;
  // identifier_chars refuses empty text, which is how "1.0.0-" fails.
  for (;;) {
    auto dot = list.find('.');
    if (!f(list.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    list = list.substr(dot + 1);
  }
}

// Digits compare by value (a longer run of leading zeros last, so distinct texts never tie).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Leading zeros are stripped; all zeros leave an empty value because npos is capped at the size.
  // A longer value is larger, equal lengths compare by text, and then the longer raw text sorts
  // last: "1" < "01".
  auto a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  auto b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
  if (auto c = a_value.compare(b_value) <=> 0; c != 0) return c;
  return a.size() <=> b.size();
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  for (;;) {
    auto a_dot = a.find('.'), b_dot = b.find('.');
    std::string_view x = a.substr(0, a_dot), y = b.substr(0, b_dot);
    // Only all-digit identifiers count as numeric; a number against text makes the number the
    // lower one.
    bool x_num = all_digits(x), y_num = all_digits(y);
    std::strong_ordering c = x_num && y_num ? compare_numeric(x, y)
                             : x_num        ? std::strong_ordering::less
                             : y_num        ? std::strong_ordering::greater
                                            : x.compare(y) <=> 0;
    if (c != 0) return c;
    bool a_more = a_dot != std::string_view::npos, b_more = b_dot != std::string_view::npos;
    // When either list runs out, the shorter one sorts first ("alpha" < "alpha.1"), and both
    // ending together compare equal.
    if (!a_more || !b_more) return a_more <=> b_more;
    a = a.substr(a_dot + 1);
    b = b.substr(b_dot + 1);
  }
}

}  // namespace

std::optional<Semver> Semver::parse(std::string_view text) {
  Semver v;
  // Build metadata is split off first because it may contain '-': for "1.0.0+a-b" the build is
  // "a-b" and no pre-release is seen.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!each_identifier(v.build, identifier_chars)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    bool ok = each_identifier(v.pre, [](std::string_view id) {
      // Numeric pre-release identifiers must not have leading zeros; build identifiers are not
      // held to that.
      return identifier_chars(id) && (!all_digits(id) || numeric_part(id).has_value());
    });
    if (!ok) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  // Exactly two dots must remain: "1.2" fails here, and a third dot leaves a '.' in the patch
  // text, which numeric_part refuses.
  auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = numeric_part(text.substr(0, d1));
  auto minor = numeric_part(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = numeric_part(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string Semver::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering operator<=>(const Semver& a, const Semver& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release sorts below the same version without one: 1.0.0-rc < 1.0.0.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre.empty()) {
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  }
  // No build sorts below any build, and two empty builds compare equal.
  if (a.build.empty() || b.build.empty()) return !a.build.empty() <=> !b.build.empty();
  return compare_identifiers(a.build, b.build);
}

}  // namespace tovi

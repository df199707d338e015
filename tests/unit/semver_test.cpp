// Version order of the update check: the configured version against the one a manifest offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/semver.hpp"

namespace {

using tovi::Semver;

// On a parse failure, records the failure and returns a default Semver so that the remaining
// comparisons still run.
Semver v(const std::string& text) {
  auto parsed = Semver::parse(text);
  if (!parsed) ADD_FAILURE() << "does not parse: " << text;
  return parsed.value_or(Semver{});
}

// Numeric pre-release identifiers compare as numbers (2 below 10) and below alphanumeric ones.
// When one identifier list is a prefix of another, the longer list ranks higher. Every pre-release
// sits below its release. Build metadata is ordered after the plain release: numeric "1" before
// "01", then alphanumerics. A major of 4294967296 shows that fields are wider than 32 bits.
TEST(Semver, OrdersAsTheSemanticVersionRulesSayWithBuildMetadataLast) {
  // Each entry is below the next one.
  const std::vector<std::string> ascending{
      "0.1.5",
      "0.1.6-0",
      "0.1.6-2",
      "0.1.6-10",
      "0.1.6-alpha",
      "0.1.6-alpha.1",
      "0.1.6-alpha.beta",
      "0.1.6-beta",
      "0.1.6-beta.2",
      "0.1.6-beta.11",
      "0.1.6-rc.1",
      "0.1.6",
      "0.1.6+1",
      "0.1.6+01",
      "0.1.6+2",
      "0.1.6+10",
      "0.1.6+a",
      "0.1.6+a.1",
      "0.1.6+b",
      "0.1.7",
      "0.1.10",
      "0.2.0-rc.1",
      "0.2.0",
      "0.10.0",
      "1.0.0",
      "10.0.0",
      "4294967296.0.0",
  };
  // Checks both directions for each adjacent pair, so two versions that compare equal would fail.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(v(ascending[i]) < v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_FALSE(v(ascending[i + 1]) < v(ascending[i])) << ascending[i + 1] << " < " << ascending[i];
  }
  for (const auto& text : ascending) {
    EXPECT_TRUE(v(text) == v(text)) << text;
    // to_string must reproduce the input exactly, leading zeros in build metadata included.
    EXPECT_EQ(v(text).to_string(), text);
  }
}

// Refused: core versions without exactly three parts, leading zeros in the core or in numeric
// pre-release identifiers, empty identifiers, characters other than ASCII letters, digits, hyphens
// and dots, surrounding spaces, a leading 'v', and a 20-digit major, which is above the 64-bit
// unsigned maximum.
TEST(Semver, RefusesTextThatIsNoSemanticVersion) {
  for (const char* bad : {"",
                          "1",
                          "1.2",
                          "1.2.3.4",
                          "1.2.x",
                          "01.2.3",
                          "1.02.3",
                          "1.2.03",
                          "-1.2.3",
                          "1.-2.3",
                          "v1.2.3",
                          " 1.2.3",
                          "1.2.3 ",
                          "1.2.3-",
                          "1.2.3-01",
                          "1.2.3-a..b",
                          "1.2.3-a_b",
                          "1.2.3+",
                          "1.2.3+a..b",
                          "1.2.3+é",
                          "1.2.3-rc.1+",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(Semver::parse(bad)) << '"' << bad << '"';
  }
  // Leading zeros are allowed in build metadata and in alphanumeric pre-release identifiers.
  for (const char* good : {"1.2.3+001", "1.2.3-0a", "1.2.3-x-y.z--", "0.0.0"})
    EXPECT_TRUE(Semver::parse(good)) << good;
}

}  // namespace

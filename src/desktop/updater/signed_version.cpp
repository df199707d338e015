// Reading the signed version from a release signature's trusted comment.
#include "desktop/updater/signed_version.hpp"

#include <fmt/format.h>

#include <optional>

namespace tovi::updater {

namespace {

constexpr std::string_view kVersionField = "version:";

}  // namespace

// The comment is split on tabs. The field after the last tab is still examined, because `more`
// turns false before that field is handled. For "a:1\tversion:0.1.7" the loop sees "a:1", then
// "version:0.1.7", so `named` is "0.1.7". A second "version:" field fails even if its value is the
// same.
Expected<Semver, std::string> signed_version(std::string_view trusted_comment) {
  std::optional<std::string_view> named;
  std::string_view rest = trusted_comment;
  for (bool more = true; more;) {
    auto tab = rest.find('\t');
    more = tab != std::string_view::npos;
    std::string_view field = rest.substr(0, tab);
    if (more) rest.remove_prefix(tab + 1);
    if (!field.starts_with(kVersionField)) continue;
    if (named)
      return unexpected(
          std::string("the trusted comment of the update signature names more than one version"));
    named = field.substr(kVersionField.size());
  }
  if (!named) {
    return unexpected(std::string(
        "the trusted comment of the update signature names no version, so it cannot vouch for the release"));
  }
  // The value is parsed exactly as written, so a leading "v" or a blank makes it fail.
  auto version = Semver::parse(*named);
  if (!version) {
    return unexpected(
        fmt::format("the trusted comment of the update signature names the version \"{}\", which is not a "
                    "semantic version",
                    *named));
  }
  return *version;
}

Expected<Signature, std::string> vouch_for_release(const PublicKey& key, std::string_view signature_text,
                                                   const Semver& offered) {
  auto signature = read_signature(signature_text);
  if (!signature) return unexpected(std::move(signature.error()));
  // The global signature is checked before the version is read, so the version never comes from
  // unverified text.
  if (auto trusted = verify_trusted_comment(key, *signature); !trusted)
    return unexpected(std::move(trusted.error()));
  auto version = signed_version(signature->trusted_comment);
  if (!version) return unexpected(std::move(version.error()));
  // An exact match is required: a signed version that is higher or lower than the offered one
  // fails alike.
  if (!(*version == offered)) {
    return unexpected(fmt::format("the update signature is for version {}, not for the offered version {}",
                                  version->to_string(), offered.to_string()));
  }
  return signature;
}

}  // namespace tovi::updater

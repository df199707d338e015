// The version a release's signature vouches for. The manifest's "version" is covered by no
// signature, so the release tool writes the version into the signature's trusted comment, which the
// global signature covers; a release server then cannot offer an older signed release under a
// higher number.
//
// The trusted comment is a list of "name:value" fields separated by one tab, as minisign's own
// default comment is, with exactly one field named "version":
//
//   timestamp:1714550400<TAB>file:tovi-0.1.7-linux-x86_64<TAB>version:0.1.7
#pragma once

#include <string>
#include <string_view>

#include "desktop/updater/minisign.hpp"
#include "util/expected.hpp"
#include "util/semver.hpp"

namespace tovi::updater {

// The version the trusted comment names: the value of its one "version" field, a semantic version
// written exactly (no "v", no blanks). Fails when the comment names none, more than one, or
// something else.
Expected<Semver, std::string> signed_version(std::string_view trusted_comment);

// Everything about a release that can be checked before its file is fetched: its signature text
// is readable, was made by `key`, its trusted comment is covered by the global signature and names
// `offered`. A release that fails here can never be installed.
Expected<Signature, std::string> vouch_for_release(const PublicKey& key, std::string_view signature_text,
                                                   const Semver& offered);

}  // namespace tovi::updater

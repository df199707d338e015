// The release manifest a release server publishes: the version on offer, its notes and date, and
// per platform the address of the release file and its detached signature. Read without sockets.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "util/expected.hpp"
#include "util/semver.hpp"

namespace tovi::updater {

struct ReleaseManifest {
  Semver version;
  std::string version_text;          // as published
  std::optional<std::string> notes;  // "notes"
  std::optional<std::string> date;   // "pub_date", as published
  nlohmann::json raw;                // the whole object, for the page
};

// Where the release file for one platform is and its signature text.
struct ReleaseArtifact {
  std::string url;
  std::string signature;
};

// The manifest's JSON object; fails with a text that names the fault. Only "version" is required
// here: a manifest that offers nothing new needs no entry for this platform.
Expected<ReleaseManifest, std::string> read_manifest(std::string_view text);

// The entry for `platform_key` under "platforms", or the top-level "url" and "signature" when the
// manifest has no "platforms" object. The address must be HTTPS.
Expected<ReleaseArtifact, std::string> artifact_for(const ReleaseManifest& manifest,
                                                    std::string_view platform_key);

// True for an absolute "https://" address with a host.
bool is_https_url(std::string_view url);

}  // namespace tovi::updater

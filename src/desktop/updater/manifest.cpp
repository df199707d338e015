// Reading the release manifest.
#include "desktop/updater/manifest.hpp"

#include <fmt/format.h>

namespace tovi::updater {

namespace {

using nlohmann::json;

// An optional text member: absent and null are none; any other kind is a fault.
Expected<std::optional<std::string>, std::string> optional_text(const json& object, const char* key,
                                                                std::string_view where) {
  auto it = object.find(key);
  // "version" relies on this too: a null version is reported as missing, not as a wrong type.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return unexpected(fmt::format("\"{}\" in {} is not a text", key, where));
  return std::optional<std::string>(it->get<std::string>());
}

Expected<ReleaseArtifact, std::string> artifact_in(const json& object, std::string_view where) {
  ReleaseArtifact artifact;
  // Each pair binds a key to the member it fills; both must be present, texts and non-empty.
  for (auto [key, slot] : {std::pair{"url", &artifact.url}, std::pair{"signature", &artifact.signature}}) {
    auto value = optional_text(object, key, where);
    if (!value) return unexpected(std::move(value.error()));
    if (!*value || (*value)->empty()) return unexpected(fmt::format("{} has no \"{}\"", where, key));
    *slot = std::move(**value);
  }
  // Checked here, so no artifact with a non-HTTPS address ever reaches the download.
  if (!is_https_url(artifact.url))
    return unexpected(fmt::format("the update download address is not HTTPS: {}", artifact.url));
  return artifact;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != scheme[i]) return false;
  }
  for (unsigned char c : url) {
    // Any space, control character or DEL anywhere in the address refuses it.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  std::string_view rest = url.substr(scheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host =
      authority.substr(authority.find('@') == std::string_view::npos ? 0 : authority.find('@') + 1);
  return !host.empty() && host[0] != ':';
}

Expected<ReleaseManifest, std::string> read_manifest(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // Only nlohmann's parse_error is caught; `e.byte` is its position in the input.
    return unexpected(fmt::format("the release manifest is not valid JSON (at byte {})", e.byte));
  }
  if (!doc.is_object()) return unexpected(std::string("the release manifest is not a JSON object"));
  constexpr std::string_view where = "the release manifest";

  auto version_text = optional_text(doc, "version", where);
  if (!version_text) return unexpected(std::move(version_text.error()));
  if (!*version_text) return unexpected(std::string("the release manifest has no \"version\""));
  // Release tags are often written "v1.2.3"; the version is what follows.
  std::string_view bare = **version_text;
  // Only one lowercase 'v' is stripped: "v1.2.3" is parsed as "1.2.3" and "V1.2.3" fails, while
  // version_text keeps the text as published.
  if (bare.starts_with('v')) bare.remove_prefix(1);
  auto version = Semver::parse(bare);
  if (!version) {
    return unexpected(
        fmt::format("the release manifest's version \"{}\" is not a semantic version", **version_text));
  }

  auto notes = optional_text(doc, "notes", where);
  if (!notes) return unexpected(std::move(notes.error()));
  auto date = optional_text(doc, "pub_date", where);
  if (!date) return unexpected(std::move(date.error()));
  // Checked here, so artifact_for can treat any non-null "platforms" as an object.
  if (auto p = doc.find("platforms"); p != doc.end() && !p->is_null() && !p->is_object())
    return unexpected(std::string("\"platforms\" in the release manifest is not an object"));

  // The parsed document is kept whole, because artifact_for reads it later and the page receives
  // it as rawJson.
  return ReleaseManifest{*version, std::move(**version_text), std::move(*notes), std::move(*date),
                         std::move(doc)};
}

Expected<ReleaseArtifact, std::string> artifact_for(const ReleaseManifest& manifest,
                                                    std::string_view platform_key) {
  const json& doc = manifest.raw;
  // When "platforms" is an object, only it is consulted: a missing platform entry fails even if a
  // top-level "url" exists.
  if (auto p = doc.find("platforms"); p != doc.end() && p->is_object()) {
    auto entry = p->find(platform_key);
    if (entry == p->end())
      return unexpected(fmt::format("the release manifest has no entry for platform {}", platform_key));
    std::string where = fmt::format("the release manifest's entry for platform {}", platform_key);
    if (!entry->is_object()) return unexpected(where + " is not an object");
    return artifact_in(*entry, where);
  }
  if (!doc.contains("url")) {
    return unexpected(
        fmt::format("the release manifest has no entry for platform {} (no \"platforms\" object and no "
                    "top-level \"url\")",
                    platform_key));
  }
  return artifact_in(doc, "the release manifest");
}

}  // namespace tovi::updater

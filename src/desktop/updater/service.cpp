// The update flow: manifest, version order, download, signature, install.
#include "desktop/updater/service.hpp"

#include <fmt/format.h>

#include "desktop/updater/fetch.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/signed_version.hpp"
#include "logging/log.hpp"

namespace tovi::updater {

namespace {

// Part of the failure text of the page's check: status outside 200-299 on every endpoint.
constexpr const char* kNoRelease = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kLogTarget = "tovi_lib::updater";

// Find_offer and fetch_release both start here, so neither goes on without a key. An empty pubkey
// fails with its own text; any other value fails with whatever read_public_key says about it.
Expected<PublicKey, std::string> configured_key(const UpdaterSettings& settings) {
  if (settings.pubkey.empty()) {
    return unexpected(std::string(
        "this build has no update public key configured, so it cannot verify or install updates"));
  }
  return read_public_key(settings.pubkey);
}

// The manifest fetches and the release download get the same user agent, extra CA settings and
// stop flag. The stop flag may be null, which is what check passes by default.
TransferOptions transfer_options(const UpdaterSettings& settings, const std::atomic<bool>* stop) {
  return TransferOptions{settings.user_agent, settings.extra_ca_file, settings.extra_ca_optional, stop};
}

// The release file's own name: the last segment of its address's path.
std::string file_name_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  auto slash = url.rfind('/');
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  return name.empty() ? std::string("update") : std::string(name);
}

// The result passes through unchanged; only a failure adds a warn line, under the operation's
// name.
template <class T>
Expected<T, std::string> logged(std::string_view operation, Expected<T, std::string> result) {
  if (!result) log_failure(operation, result.error());
  return result;
}

}  // namespace

void log_failure(std::string_view operation, std::string_view failure) {
  logging::warn(kLogTarget, "[updater] {} failed: {}", operation, failure);
}

Expected<std::optional<UpdateOffer>, std::string> UpdateService::check(const std::atomic<bool>* stop) const {
  return logged("check", find_offer(stop));
}

Expected<VerifiedRelease, std::string> UpdateService::download(const UpdateOffer& offer,
                                                               const DownloadEvents& events,
                                                               const std::atomic<bool>* stop) const {
  return logged("download", fetch_release(offer, events, stop));
}

Expected<void, std::string> UpdateService::install(const VerifiedRelease& release,
                                                   const Installer& installer) const {
  return logged("install", installer(release.file().path()));
}

Expected<std::optional<UpdateOffer>, std::string> UpdateService::find_offer(
    const std::atomic<bool>* stop) const {
  // No check without a key to verify what it would offer.
  auto key = configured_key(settings_);
  if (!key) return unexpected(std::move(key.error()));
  // Every endpoint must be HTTPS before any is fetched, so one plain-HTTP entry fails the whole
  // check even when an earlier endpoint would have answered.
  if (settings_.endpoints.empty()) return unexpected(std::string("no update endpoint is configured"));
  for (const auto& endpoint : settings_.endpoints) {
    if (!is_https_url(endpoint))
      return unexpected(fmt::format("the update endpoint is not an HTTPS address: {}", endpoint));
  }

  std::optional<std::string> manifest_text;
  std::optional<std::string> last_failure;
  // Endpoints are tried in order. A transport failure keeps its text and moves on. A 204 ends the
  // check at once with no offer, and later endpoints are not asked. Any 2xx stops with its body.
  // Any other status records kNoRelease. For example, a network error on the first endpoint and a
  // 500 on the second return kNoRelease.
  for (const auto& endpoint : settings_.endpoints) {
    auto answer = fetch_text(endpoint, transfer_options(settings_, stop), kMaxManifestBytes);
    if (!answer) {
      last_failure = std::move(answer.error());
      continue;
    }
    if (answer->status == 204) return std::optional<UpdateOffer>();
    if (answer->status >= 200 && answer->status <= 299) {
      manifest_text = std::move(answer->body);
      break;
    }
    last_failure = kNoRelease;
  }
  // No endpoint gave a body, so the failure of the last one tried is returned.
  if (!manifest_text) return unexpected(last_failure.value_or(kNoRelease));

  auto manifest = read_manifest(*manifest_text);
  if (!manifest) return unexpected(std::move(manifest.error()));
  // Only a strictly higher version is offered. An equal or older one is "no offer", not a failure.
  if (!(settings_.current_version < manifest->version)) return std::optional<UpdateOffer>();
  auto artifact = artifact_for(*manifest, settings_.platform_key);
  if (!artifact) return unexpected(std::move(artifact.error()));
  // Offering a release that can never be installed would only stand in the operator's way.
  if (auto vouched = vouch_for_release(*key, artifact->signature, manifest->version); !vouched)
    return unexpected(std::move(vouched.error()));
  return std::optional<UpdateOffer>(UpdateOffer{std::move(*manifest), std::move(*artifact)});
}

Expected<VerifiedRelease, std::string> UpdateService::fetch_release(const UpdateOffer& offer,
                                                                    const DownloadEvents& events,
                                                                    const std::atomic<bool>* stop) const {
  // The key and signature are checked again here instead of trusting the check that produced the
  // offer, so a download depends only on the offer it is given.
  auto key = configured_key(settings_);
  if (!key) return unexpected(std::move(key.error()));
  // Everything but the file itself is checked before the download: signer, trusted comment, version.
  auto signature = vouch_for_release(*key, offer.artifact.signature, offer.manifest.version);
  if (!signature) return unexpected(std::move(signature.error()));
  if (!is_https_url(offer.artifact.url))
    return unexpected(fmt::format("the update download address is not HTTPS: {}", offer.artifact.url));

  auto staged = platform::StagedFile::create(file_name_of(offer.artifact.url));
  if (!staged) return unexpected(std::move(staged.error()));
  // Each chunk is appended to the staged file before progress is reported, so progress counts only
  // stored bytes. A failed append is returned and ends the transfer.
  DownloadSink sink{
      [&](std::optional<std::uint64_t> length) -> Expected<void, std::string> {
        if (events.started) events.started(length);
        return {};
      },
      [&](std::span<const std::uint8_t> chunk) -> Expected<void, std::string> {
        if (auto stored = staged->append(chunk); !stored) return stored;
        if (events.progress) events.progress(chunk.size());
        return {};
      },
  };
  // The transfer is cut off at max_release_bytes.
  auto fetched = updater::download(offer.artifact.url, transfer_options(settings_, stop),
                                   settings_.max_release_bytes, sink);
  if (!fetched) return unexpected(std::move(fetched.error()));
  if (events.finished) events.finished();

  // The signature is checked over the whole staged file only after the download has finished.
  auto view = staged->view();
  if (!view) return unexpected(std::move(view.error()));
  if (auto verified = verify(*key, *signature, view->bytes()); !verified)
    return unexpected(std::move(verified.error()));
  // The constructor is private and UpdateService is its friend, so a VerifiedRelease exists only
  // once verify has passed over this file. It carries the manifest's version text.
  return VerifiedRelease(std::move(*staged), offer.manifest.version_text);
}

}  // namespace tovi::updater

// The update service: asks the configured endpoint for the release manifest, decides whether it
// offers a newer version, downloads the release file with progress, verifies its signature with
// the configured public key, and hands only a verified file to the platform's install step.
// Every failed check, download and install leaves a warn line (log_failure).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/updater/manifest.hpp"
#include "platform/install.hpp"
#include "util/expected.hpp"
#include "util/semver.hpp"

namespace tovi::updater {

inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::uint64_t kDefaultMaxReleaseBytes = 512ull << 20;

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in order
  std::string pubkey;                  // Base64 of the minisign public-key file; empty: none
  Semver current_version;
  std::string platform_key;  // the manifest's "platforms" entry of this build
  std::string extra_ca_file;
  bool extra_ca_optional = false;
  std::uint64_t max_release_bytes = kDefaultMaxReleaseBytes;
  std::string user_agent;
};

// A newer release that the manifest offers for this platform.
struct UpdateOffer {
  ReleaseManifest manifest;
  ReleaseArtifact artifact;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// The system's install step for a verified release file: platform::install_update in the client.
using Installer = std::function<Expected<void, std::string>(const std::filesystem::path& release)>;

// A downloaded release whose signature has been checked; only the service makes one.
class VerifiedRelease {
 public:
  const platform::StagedFile& file() const { return file_; }
  const std::string& version() const { return version_; }

 private:
  friend class UpdateService;
  VerifiedRelease(platform::StagedFile file, std::string version)
      : file_(std::move(file)), version_(std::move(version)) {}
  platform::StagedFile file_;
  std::string version_;
};

class UpdateService {
 public:
  explicit UpdateService(UpdaterSettings settings) : settings_(std::move(settings)) {}

  const UpdaterSettings& settings() const { return settings_; }

  // The offer, none when no newer release is published (HTTP 204, or a version not above the
  // running one), or the text of the failure. A newer release that could never be installed (no
  // HTTPS address for this platform, a signature that is unreadable, by another key or not for
  // that version) is a failure, not an offer.
  Expected<std::optional<UpdateOffer>, std::string> check(const std::atomic<bool>* stop = nullptr) const;

  // Checks the signature as far as it can before anything is fetched, streams the file to a
  // private place with the events, then verifies the signature over it. Any failure leaves nothing
  // behind.
  Expected<VerifiedRelease, std::string> download(const UpdateOffer& offer, const DownloadEvents& events,
                                                  const std::atomic<bool>* stop = nullptr) const;

  // The install step, for a verified release only.
  Expected<void, std::string> install(const VerifiedRelease& release, const Installer& installer) const;

 private:
  Expected<std::optional<UpdateOffer>, std::string> find_offer(const std::atomic<bool>* stop) const;
  Expected<VerifiedRelease, std::string> fetch_release(const UpdateOffer& offer, const DownloadEvents& events,
                                                       const std::atomic<bool>* stop) const;

  UpdaterSettings settings_;
};

// The warn line of a failed update `operation` ("check", "download", "install").
void log_failure(std::string_view operation, std::string_view failure);

}  // namespace tovi::updater

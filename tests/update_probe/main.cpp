// tovi-update-probe: the update service as a build runs it (this system's install step, its TLS
// trust), driven from outside so that the same scenarios check the Linux and the Windows program.
//
//   tovi-update-probe --endpoint URL --pubkey BASE64 --version X.Y.Z [--ca-file PATH]
//                     [--max-bytes N] [--install]
//
// Checks the endpoint, downloads and verifies what it offers and, with --install, hands the verified
// file to the platform's install step. One JSON line per step on stdout:
//   {"step": "check" | "download" | "install", "ok": <bool>, "text": "<outcome or failure>", ...}
// Exit code 0 when every step taken succeeded, 1 when one failed, 2 for bad arguments.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/updater/service.hpp"
#include "platform/install.hpp"
#include "util/path_text.hpp"

namespace {

using nlohmann::json;
using namespace tovi::updater;

constexpr const char* kUsage =
    "usage: tovi-update-probe --endpoint URL --pubkey BASE64 --version X.Y.Z [--ca-file PATH] "
    "[--max-bytes N] [--install]\n";

void emit(const json& line) {
  std::fputs((line.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int fail(std::string_view step, const std::string& text) {
  emit({{"step", step}, {"ok", false}, {"text", text}});
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  UpdaterSettings settings;
  settings.platform_key = std::string(tovi::platform::update_platform_key());
  settings.user_agent = "tovi-update-probe";
  std::optional<tovi::Semver> version;
  bool install = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--install") {
      install = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "tovi-update-probe: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    const std::string value = argv[++i];
    bool good = true;
    if (arg == "--endpoint") {
      settings.endpoints.push_back(value);
    } else if (arg == "--pubkey") {
      settings.pubkey = value;
    } else if (arg == "--ca-file") {
      settings.extra_ca_file = value;
    } else if (arg == "--version") {
      version = tovi::Semver::parse(value);
      good = version.has_value();
    } else if (arg == "--max-bytes") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), settings.max_release_bytes);
      good = ec == std::errc() && end == value.data() + value.size();
    } else {
      good = false;
    }
    if (!good) {
      std::fprintf(stderr, "tovi-update-probe: bad argument %s %s\n%s", argv[i - 1], value.c_str(), kUsage);
      return 2;
    }
  }
  if (!version) {
    std::fprintf(stderr, "tovi-update-probe: --version is required\n%s", kUsage);
    return 2;
  }
  settings.current_version = *version;

  const UpdateService service(settings);
  auto found = service.check();
  if (!found) return fail("check", found.error());
  if (!*found) {
    emit({{"step", "check"}, {"ok", true}, {"text", "none"}});
    return 0;
  }
  const UpdateOffer& offer = **found;
  emit({{"step", "check"}, {"ok", true}, {"text", "offer " + offer.manifest.version.to_string()}});

  std::vector<std::string> events;
  std::uint64_t received = 0;
  const DownloadEvents handlers{
      [&](std::optional<std::uint64_t>) { events.push_back("Started"); },
      [&](std::size_t chunk) {
        if (events.back() != "Progress") events.push_back("Progress");
        received += chunk;
      },
      [&] { events.push_back("Finished"); },
  };
  auto release = service.download(offer, handlers);
  if (!release) return fail("download", release.error());
  emit({{"step", "download"},
        {"ok", true},
        {"text", "verified"},
        {"events", events},
        {"received", received},
        {"file", tovi::path_to_utf8(release->file().path().filename())}});
  if (!install) return 0;

  // On Windows a successful install step ends this process itself, with exit code 0.
  auto installed = service.install(*release, tovi::platform::install_update);
  if (!installed) return fail("install", installed.error());
  emit({{"step", "install"}, {"ok", true}, {"text", "installed"}});
  return 0;
}

// The update service's two transfers over HTTPS with libcurl: the release manifest (small, read
// whole) and the release file (streamed to a sink, never held in memory). HTTPS only, redirects
// only to HTTPS, the peer verified against the system's CAs and the configured extra CA. Each call
// blocks its thread until the transfer ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "util/expected.hpp"

namespace tovi::updater {

struct TransferOptions {
  std::string user_agent;
  // A CA to trust besides the system's; empty for none. A missing file is skipped only when
  // `extra_ca_optional` (the demo backend makes its CA when it first starts).
  std::string extra_ca_file;
  bool extra_ca_optional = false;
  // Set from another thread: the transfer ends soon with a failure.
  const std::atomic<bool>* stop = nullptr;
};

struct FetchedText {
  long status = 0;
  std::string body;
};

// GET `url`; the body, whatever the status, up to `max_bytes` (more is a failure).
Expected<FetchedText, std::string> fetch_text(const std::string& url, const TransferOptions& options,
                                              std::size_t max_bytes);

struct DownloadSink {
  // Once, before the first chunk, with the announced length if any; an error stops the download.
  std::function<Expected<void, std::string>(std::optional<std::uint64_t> length)> started;
  std::function<Expected<void, std::string>(std::span<const std::uint8_t> chunk)> chunk;
};

// GET `url` into `sink`; fails on a status outside 200-299, on more than `max_bytes`, and on a
// transfer that breaks off.
Expected<void, std::string> download(const std::string& url, const TransferOptions& options,
                                     std::uint64_t max_bytes, const DownloadSink& sink);

// "512 MiB", "1.5 KiB"...
std::string size_text(std::uint64_t bytes);

}  // namespace tovi::updater

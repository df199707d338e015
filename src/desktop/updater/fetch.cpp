// The update service's transfers: one libcurl easy handle per transfer, run on the caller's thread.
#include "desktop/updater/fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "http/curl_trust.hpp"
#include "http/extra_ca.hpp"

namespace tovi::updater {

namespace {

// Larger pieces than libcurl's default: fewer progress events for the page, same memory bound.
constexpr long kDownloadBuffer = 256 * 1024;
// Bounds only the connection phase; the stall limit below covers the transfer itself.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves nothing for this long has stalled; it fails instead of waiting forever.
constexpr long kStallSeconds = 60;

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init is not thread-safe and must run before any easy handle, so call_once runs it
  // once even when several workers start transfers together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl keeps pointers to `error` and to the whole object (progress data), so an Easy must not
// move once configured; open hands it out in a unique_ptr for that reason.
struct Easy {
  CURL* handle = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::shared_ptr<const http::ExtraCa> extra_ca;
  const std::atomic<bool>* stop = nullptr;
  // A failure a callback decided; it explains the abort libcurl then reports.
  std::optional<std::string> callback_error;

  ~Easy() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  long status() const {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* easy = static_cast<Easy*>(user);
  // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // transfer_error reports as "stopped".
  return easy->stop != nullptr && easy->stop->load() ? 1 : 0;
}

Expected<std::unique_ptr<Easy>, std::string> open(const std::string& url, const TransferOptions& options) {
  init_curl_once();
  auto easy = std::make_unique<Easy>();
  easy->stop = options.stop;
  if (!options.extra_ca_file.empty()) {
    std::error_code ec;
    // When the CA is optional and the existence check fails or errors, the file is skipped; when
    // it is required, loading always runs, so a missing file fails with the loader's text.
    if (!options.extra_ca_optional || std::filesystem::exists(options.extra_ca_file, ec)) {
      auto ca = http::ExtraCa::load(options.extra_ca_file);
      if (!ca) return unexpected(std::move(ca.error()));
      easy->extra_ca = std::move(*ca);
    }
  }
  easy->handle = curl_easy_init();
  if (easy->handle == nullptr) return unexpected(std::string("cannot start a transfer (libcurl)"));
  CURL* h = easy->handle;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Limits both the first address and every redirect target to HTTPS; a refused redirect surfaces
  // as CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  // The eleventh redirect fails with CURLE_TOO_MANY_REDIRECTS.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  // Keeps libcurl from using signals for timeouts, as it must when transfers run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // With these two, a transfer averaging under 1 byte per second for 60 seconds fails with
  // CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, easy->error);
  // Progress callbacks are off by default; without this, on_progress never runs and the stop flag
  // is never seen.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(easy.get()));
  // The extra CA is passed as null when none was loaded.
  http::set_curl_trust(h, easy->extra_ca.get());
  return easy;
}

// libcurl's failure as a text the page can show; `what` names the transfer.
std::string transfer_error(const Easy& easy, CURLcode code, std::string_view what) {
  // When a callback aborted, libcurl reports only a write failure, so the callback's own reason is
  // more useful and takes precedence.
  if (easy.callback_error) return *easy.callback_error;
  // libcurl's error buffer is usually more specific than the generic text for the code, so it is
  // used when filled.
  std::string detail = easy.error[0] != '\0' ? easy.error : curl_easy_strerror(code);
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return fmt::format("the {} was stopped", what);
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The first address is checked before; only a redirect can lead elsewhere.
      return fmt::format("the {} was redirected to an address that is not HTTPS", what);
    case CURLE_TOO_MANY_REDIRECTS:
      return fmt::format("the {} was redirected too many times", what);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
      return fmt::format("the {} broke off: {}", what, detail);
    default:
      return fmt::format("the {} failed: {}", what, detail);
  }
}

bool success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string size_text(std::uint64_t bytes) {
  // Only exact multiples get a unit: 2097152 gives "2 MiB", 3072 gives "3 KiB", and 1536 gives
  // "1536 bytes".
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= (1ull << 10) && bytes % (1ull << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

Expected<FetchedText, std::string> fetch_text(const std::string& url, const TransferOptions& options,
                                              std::size_t max_bytes) {
  auto easy = open(url, options);
  if (!easy) return unexpected(std::move(easy.error()));
  struct Reader {
    Easy* easy;
    std::size_t max;
    std::string body;
  } reader{easy->get(), max_bytes, {}};
  // The unary plus turns the captureless lambda into a plain function pointer, which libcurl's C
  // variadic setopt needs. libcurl always passes a size of 1, so `n` is the byte count.
  auto on_body = +[](char* data, std::size_t, std::size_t n, void* user) -> std::size_t {
    auto* r = static_cast<Reader*>(user);
    // Checked before appending, so the body never exceeds `max`; returning fewer bytes than
    // offered makes libcurl abort the transfer.
    if (r->body.size() + n > r->max) {
      r->easy->callback_error = fmt::format("the release manifest is larger than {}", size_text(r->max));
      return 0;
    }
    r->body.append(data, n);
    return n;
  };
  // An empty string enables every encoding libcurl supports and decodes the body, so the limit
  // applies to the decoded bytes.
  curl_easy_setopt((*easy)->handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt((*easy)->handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt((*easy)->handle, CURLOPT_WRITEDATA, static_cast<void*>(&reader));
  CURLcode code = curl_easy_perform((*easy)->handle);
  if (code != CURLE_OK) return unexpected(transfer_error(**easy, code, "request for the release manifest"));
  // A non-2xx status is still a success here; the caller judges the status.
  return FetchedText{(*easy)->status(), std::move(reader.body)};
}

Expected<void, std::string> download(const std::string& url, const TransferOptions& options,
                                     std::uint64_t max_bytes, const DownloadSink& sink) {
  auto easy = open(url, options);
  if (!easy) return unexpected(std::move(easy.error()));
  struct Writer {
    Easy* easy;
    const DownloadSink* sink;
    std::uint64_t max;
    std::uint64_t received = 0;
    bool started = false;

    // The final answer's status and length are known once its body begins (or the transfer ends).
    bool start() {
      started = true;
      // By the first body byte, redirects are done, so this is the status of the final response.
      if (long status = easy->status(); !success_status(status)) {
        easy->callback_error = fmt::format("the update download failed with HTTP status {}", status);
        return false;
      }
      curl_off_t announced = -1;
      curl_easy_getinfo(easy->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      std::optional<std::uint64_t> length;
      // libcurl gives -1 when no length was announced, which becomes "no length".
      if (announced >= 0) length = static_cast<std::uint64_t>(announced);
      // An announced size over the limit fails before any byte reaches the sink.
      if (length && *length > max) {
        easy->callback_error = fmt::format("the update is larger than the limit of {} ({} bytes announced)",
                                           size_text(max), *length);
        return false;
      }
      return keep(sink->started(length));
    }
    bool keep(Expected<void, std::string> step) {
      if (!step) easy->callback_error = std::move(step.error());
      return step.has_value();
    }
  } writer{easy->get(), &sink, max_bytes};
  auto on_body = +[](char* data, std::size_t, std::size_t n, void* user) -> std::size_t {
    auto* w = static_cast<Writer*>(user);
    if (!w->started && !w->start()) return 0;
    // Still checked per chunk, because the length may be absent or differ from what arrives; with
    // a 100-byte limit, 90 received plus a 20-byte chunk is refused.
    if (w->received + n > w->max) {
      w->easy->callback_error = fmt::format("the update is larger than the limit of {}", size_text(w->max));
      return 0;
    }
    w->received += n;
    // A sink error aborts the transfer, and its text becomes the reported failure.
    if (!w->keep(w->sink->chunk({reinterpret_cast<const std::uint8_t*>(data), n}))) return 0;
    return n;
  };
  CURL* h = (*easy)->handle;
  // Sets the largest piece libcurl hands the write callback; each piece becomes one Progress event
  // on the page.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kDownloadBuffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&writer));
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return unexpected(transfer_error(**easy, code, "update download"));
  // An empty body never reached the write callback.
  if (!writer.started && !writer.start()) return unexpected(std::move(*(*easy)->callback_error));
  return {};
}

}  // namespace tovi::updater

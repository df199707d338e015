// send_request and the non-template half of read_api_response: transport failures become the two
// ApiError values, answers become UTF-8 text, and every failure but a refusal is logged once.
#include "auth/send.hpp"

#include "auth/secrets.hpp"
#include "logging/log.hpp"

namespace tovi::auth {

namespace {

constexpr std::string_view kTarget = "tovi_lib::auth::errors";

void log_transport_failure(std::string_view operation, const http::HttpError& error) {
  logging::warn(kTarget, "[auth] {} request failed: {}", operation, redact_url(error.describe()));
}

// Length of a well-formed sequence starting at `i`, or 0 with `bad` set to how many bytes form
// the maximal ill-formed subpart that one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char first_lo = k == 1 ? lo : 0x80, first_hi = k == 1 ? hi : 0xBF;
    if (c < first_lo || c > first_hi) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Where the first ill-formed sequence at or after `from` starts (the size when there is none),
// with `bad` set to the length of the subpart one U+FFFD replaces.
std::size_t next_ill_formed(std::string_view bytes, std::size_t from, std::size_t& bad) {
  for (std::size_t i = from; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return i;
    i += n;
  }
  return bytes.size();
}

}  // namespace

bool is_well_formed_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  return next_ill_formed(bytes, 0, bad) == bytes.size();
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Well-formed stretches, usually the whole answer, are copied at once.
  std::size_t bad = 0;
  for (std::size_t run = 0;;) {
    const std::size_t at = next_ill_formed(bytes, run, bad);
    out.append(bytes.substr(run, at - run));
    if (at == bytes.size()) return out;
    out += "\xEF\xBF\xBD";
    run = at + bad;
  }
}

std::string_view leading_chars(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (seen == count) break;
    ++seen;
  }
  return utf8.substr(0, i);
}

rt::Task<Expected<http::HttpResponse, ApiError>> send_request(AuthState& auth, http::HttpRequest request,
                                                              std::string_view operation,
                                                              rt::Clock::duration permit_wait) {
  // A request HTTP would refuse fails before it takes a permit: it never leaves either way.
  if (auto fault = auth.client().check(request)) {
    log_transport_failure(operation, *fault);
    co_return unexpected(ApiError{kCodeFailure, std::string(kMsgNetworkFailed)});
  }
  std::optional<RateLimitedError> refused;
  if (permit_wait > rt::Clock::duration::zero())
    refused = co_await auth.rate_limiter().check_within(permit_wait);
  else
    refused = auth.rate_limiter().check();
  if (refused) co_return unexpected(ApiError{kCodeRateLimited, std::string(kMsgRateLimited)});
  auto answer = co_await auth.client().send(std::move(request));
  if (!answer) {
    log_transport_failure(operation, answer.error());
    co_return unexpected(ApiError{kCodeFailure, std::string(kMsgNetworkFailed)});
  }
  co_return std::move(*answer);
}

namespace detail {

std::optional<std::string> response_text(http::HttpResponse& response, std::string_view operation) {
  if (response.body_error) {
    logging::warn(kTarget, "[auth] {} request failed: {}", fmt::format("{}: read body", operation),
                  redact_url(response.body_error->describe()));
    return std::nullopt;
  }
  // Nearly every answer is well-formed already and keeps its buffer.
  if (is_well_formed_utf8(response.body)) return std::move(response.body);
  return decode_utf8_lossy(response.body);
}

void log_parse_failure(std::string_view operation, std::string_view reader_message, std::string_view text) {
  // A token or password in the answer stays out of the log, in the snippet and in the reader's text.
  const auto secrets = secret_values(text);
  logging::warn(kTarget, "[auth] {} parse response failed: {}, snippet: {}", operation,
                scrub(std::string(reader_message), secrets), redact_json_text(leading_chars(text, 300)));
}

}  // namespace detail

}  // namespace tovi::auth

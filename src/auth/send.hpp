// Sending a prepared request through the shared client and reading the backend's answer envelope.
// Both log their own failures (warn, tovi_lib::auth::errors); a rate-limit refusal is not logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/envelopes.hpp"
#include "auth/errors.hpp"
#include "auth/secrets.hpp"
#include "http/types.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "util/expected.hpp"

namespace tovi::auth {

// The answer whatever its status, or ApiError 429 (refused by the rate limiter, not logged) or -1
// (anything else, logged). A request that HTTP would refuse fails before it takes a permit. With
// `permit_wait`, a request that finds no permit waits that long at most for the next ones.
rt::Task<Expected<http::HttpResponse, ApiError>> send_request(AuthState& auth, http::HttpRequest request,
                                                              std::string_view operation,
                                                              rt::Clock::duration permit_wait = {});

// The bytes as UTF-8, each maximal ill-formed subpart replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// Whether decode_utf8_lossy would give the bytes back unchanged.
bool is_well_formed_utf8(std::string_view bytes);
// The first `count` characters (code points) of valid UTF-8, or all of it when shorter.
std::string_view leading_chars(std::string_view utf8, std::size_t count);

namespace detail {
// The body as UTF-8 text (invalid sequences as U+FFFD), taken out of `response`, or none after
// logging a broken transfer.
std::optional<std::string> response_text(http::HttpResponse& response, std::string_view operation);
void log_parse_failure(std::string_view operation, std::string_view reader_message, std::string_view text);
}  // namespace detail

// The decoded envelope, or none after logging why the answer could not be read.
template <class T>
std::optional<YudaoResp<T>> read_api_response(http::HttpResponse response, std::string_view operation) {
  auto text = detail::response_text(response, operation);
  if (!text) return std::nullopt;
  auto parsed = json::read<YudaoResp<T>>(*text);
  if (!parsed) {
    detail::log_parse_failure(operation, parsed.error().message, *text);
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace tovi::auth

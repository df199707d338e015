// Keeping the operator's secrets (tokens, the password) out of log lines: the answers and addresses
// that go into a warning are scrubbed of them first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovi::auth {

inline constexpr std::string_view kRedacted = "<redacted>";

// Whether a JSON key or query key names a secret: it holds "token" or "password", in any case.
bool is_secret_key(std::string_view key);

// Every query value of a secret key ("refreshToken=...", "token=...") becomes "<redacted>".
std::string redact_url(std::string_view url);

// The text (JSON, possibly cut short) with the value of every member whose key is a secret replaced
// by "<redacted>" (a string value keeps its quotes; one cut off by the end of the text is replaced
// to the end).
std::string redact_json_text(std::string_view text);

// The values of the secret members of a JSON text, as written between their quotes (or, for a
// number or literal, as written).
std::vector<std::string> secret_values(std::string_view text);

// `line` with each of `values`, and the head a fault text shows of a long one, replaced.
std::string scrub(std::string line, const std::vector<std::string>& values);

}  // namespace tovi::auth

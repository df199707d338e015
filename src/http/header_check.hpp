// What HTTP allows in a request's method and header fields. A request that breaks these rules is
// refused before it is sent, so that no value can smuggle extra header lines onto the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/types.hpp"

namespace tovi::http {

// A token of RFC 9110: one or more of ALPHA, DIGIT and "!#$%&'*+-.^_`|~".
bool is_http_token(std::string_view s);
// Any byte but the control bytes (0x00-0x1F except HTAB, and 0x7F).
bool is_valid_header_value(std::string_view s);
bool header_name_equals(std::string_view a, std::string_view b);

// The first fault of the request's method or headers, described without the header's value (a
// value may be a secret); none when the request may be sent.
std::optional<std::string> check_method_and_headers(std::string_view method, const HeaderList& headers);

}  // namespace tovi::http

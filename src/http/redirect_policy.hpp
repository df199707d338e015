// Which redirects the client follows: only to the same origin (scheme, host and port) over https.
// Anything else would carry a request body (a password, say), the tenant header and the browser
// headers to another server, or take another server's answer for the backend's.
#pragma once

#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::http {

// The absolute address that `location`, received in an answer from `current_url`, leads to, when a
// request first sent to `first_url` may follow it; otherwise why it may not.
Expected<std::string, std::string> check_redirect(std::string_view first_url, std::string_view current_url,
                                                  std::string_view location);

}  // namespace tovi::http

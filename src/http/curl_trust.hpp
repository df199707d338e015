// What every libcurl transfer of the client trusts: the system's CAs and the build's extra CA.
#pragma once

#include <curl/curl.h>

#include "http/extra_ca.hpp"

namespace tovi::http {

// Sets the transfer's TLS context up for both; `extra_ca` (may be null) must outlive the transfer.
CURLcode set_curl_trust(CURL* easy, const ExtraCa* extra_ca);

}  // namespace tovi::http

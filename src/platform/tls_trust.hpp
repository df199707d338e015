// The system's certificate authorities for the client's TLS connections, both libcurl's transfers
// and the push service's own OpenSSL context. Linux: the distribution's CA bundle, which OpenSSL and
// libcurl find by default. Windows: the certificates of the system's "ROOT" store.
#pragma once

#include <string>

#include "util/expected.hpp"

namespace tovi::platform {

// The CURLOPT_SSL_OPTIONS bits with which libcurl trusts the system's CAs (0 where it does so
// anyway).
long curl_system_trust_options();

// Adds the system's CAs to the trust store of an OpenSSL SSL_CTX (passed untyped so that OpenSSL's
// headers stay out of this one).
Expected<void, std::string> add_system_trust(void* ssl_ctx);

}  // namespace tovi::platform

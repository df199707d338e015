// The system's certificate authorities for the client's TLS connections, both libcurl's transfers
// and the push service's own OpenSSL context. Linux: the distribution's CA bundle, which OpenSSL and
// libcurl find by default. Windows: the system's own chain engine, asked about every server
// certificate OpenSSL does not trust by itself (so that roots Windows fetches on demand count).
#pragma once

#include <string>

#include "util/expected.hpp"

namespace tovi::platform {

// Whether libcurl has to hand each TLS context to add_system_trust (false where libcurl trusts the
// system's CAs by itself: an extra hook would only cost it its cached CA store).
bool curl_needs_system_trust();

// Makes an OpenSSL SSL_CTX trust the system's CAs (passed untyped so that OpenSSL's headers stay out
// of this one). Certificates already in the context's store keep counting.
Expected<void, std::string> add_system_trust(void* ssl_ctx);

}  // namespace tovi::platform

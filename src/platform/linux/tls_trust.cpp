// Linux: the distribution's CA bundle, where OpenSSL and libcurl look by default.
#include "platform/tls_trust.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tovi::platform {

bool curl_needs_system_trust() { return false; }

Expected<void, std::string> add_system_trust(void* ssl_ctx) {
  ERR_clear_error();
  if (SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return unexpected(std::string(text));
  }
  return {};
}

}  // namespace tovi::platform

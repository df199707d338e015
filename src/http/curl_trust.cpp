/*
 * Hooks a libcurl SSL-context callback into a transfer, so that each TLS context gets the extra
 * CA's certificates and, when the platform asks for it, the system's trust; failing to add the
 * latter fails the transfer.
 */
#include "http/curl_trust.hpp"

#include "platform/tls_trust.hpp"

namespace tovi::http {

namespace {

CURLcode set_up_context(CURL*, void* ssl_ctx, void* user) {
  if (user != nullptr) static_cast<const ExtraCa*>(user)->add_to(ssl_ctx);
  // Returning an error code from this callback makes libcurl abandon the TLS setup, so missing
  // system trust fails the transfer.
  if (platform::curl_needs_system_trust() && !platform::add_system_trust(ssl_ctx))
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

CURLcode set_curl_trust(CURL* easy, const ExtraCa* extra_ca) {
  // With neither to add, no callback is installed at all.
  if (extra_ca == nullptr && !platform::curl_needs_system_trust()) return CURLE_OK;
  CURLcode rc = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &set_up_context);
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(extra_ca)));
  return rc;
}

}  // namespace tovi::http

// Windows: libcurl reads the system's "ROOT" store itself when asked; the push service's OpenSSL
// context gets the same certificates, read from the store here.
#include "platform/tls_trust.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include "platform/windows/system_text.hpp"

namespace tovi::platform {

long curl_system_trust_options() { return CURLSSLOPT_NATIVE_CA; }

Expected<void, std::string> add_system_trust(void* ssl_ctx) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr) return unexpected(std::string("the TLS context has no certificate store"));
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  if (system == nullptr) {
    const DWORD err = GetLastError();
    return unexpected(
        fmt::format("cannot open the system's ROOT certificate store: {}", windows::system_message(err)));
  }
  // A certificate OpenSSL cannot read, or one already in the store, is passed over.
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(system, cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;
    X509_STORE_add_cert(store, x509);
    X509_free(x509);
  }
  ERR_clear_error();
  CertCloseStore(system, 0);
  return {};
}

}  // namespace tovi::platform

// Loading a PEM bundle with OpenSSL and extending a TLS context's trust store with it.
#include "http/extra_ca.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tovi::http {

namespace {

std::string openssl_error() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

Expected<std::shared_ptr<const ExtraCa>, std::string> ExtraCa::load(const std::string& pem_file) {
  ERR_clear_error();
  BIO* bio = BIO_new_file(pem_file.c_str(), "r");
  if (!bio) return unexpected("cannot read CA file \"" + pem_file + "\": " + openssl_error());
  std::shared_ptr<ExtraCa> ca(new ExtraCa());
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) ca->certs_.push_back(cert);
  // The loop ends on end of file (expected) or on a damaged block (an error worth reporting).
  unsigned long last = ERR_peek_last_error();
  bool clean_end =
      last == 0 || (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE);
  std::string why = clean_end ? "" : openssl_error();
  ERR_clear_error();
  BIO_free(bio);
  if (!clean_end) return unexpected("bad certificate in CA file \"" + pem_file + "\": " + why);
  if (ca->certs_.empty()) return unexpected("no certificate in CA file \"" + pem_file + "\"");
  return std::shared_ptr<const ExtraCa>(std::move(ca));
}

ExtraCa::~ExtraCa() {
  for (void* c : certs_) X509_free(static_cast<X509*>(c));
}

void ExtraCa::add_to(void* ssl_ctx) const {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store) return;
  // The store may be libcurl's cached one that already holds them; "already in store" is harmless.
  for (void* c : certs_) X509_STORE_add_cert(store, static_cast<X509*>(c));
  ERR_clear_error();
}

}  // namespace tovi::http

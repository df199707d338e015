// Certificates trusted in addition to the system's store, loaded once and added to the trust store
// of every TLS context the client makes (development builds and tests talk to a local test CA).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/expected.hpp"

namespace tovi::http {

class ExtraCa {
 public:
  // Every certificate of a PEM file; fails when the file cannot be read or holds none.
  static Expected<std::shared_ptr<const ExtraCa>, std::string> load(const std::string& pem_file);
  ~ExtraCa();
  ExtraCa(const ExtraCa&) = delete;
  ExtraCa& operator=(const ExtraCa&) = delete;

  // Adds the certificates to the X509 store of an OpenSSL SSL_CTX (passed untyped so that OpenSSL's
  // headers stay out of this one).
  void add_to(void* ssl_ctx) const;

 private:
  ExtraCa() = default;
  std::vector<void*> certs_;  // X509*
};

}  // namespace tovi::http

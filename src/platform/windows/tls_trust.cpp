// Windows: a server certificate OpenSSL cannot vouch for with the certificates it holds (the build's
// extra CA) goes to the system's chain engine, with the chain the server presented and the host
// name. The engine fetches roots it does not yet have, which a copy of the "ROOT" store would miss.
#include "platform/tls_trust.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <memory>
#include <string>

namespace tovi::platform {

namespace {

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct CertFreer {
  void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};

bool add_der(HCERTSTORE store, X509* cert, PCCERT_CONTEXT* added) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert, &der);
  if (size <= 0) return false;
  const BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, static_cast<DWORD>(size),
                                                   CERT_STORE_ADD_ALWAYS, added);
  OPENSSL_free(der);
  return ok != FALSE;
}

// The name the connection expects: the one set on the verification (push channel), else the server
// name sent (libcurl, which also checks the name itself once the handshake is done).
std::string expected_name(X509_STORE_CTX* ctx) {
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  if (const char* host = X509_VERIFY_PARAM_get0_host(param, 0)) return host;
  if (char* ip = X509_VERIFY_PARAM_get1_ip_asc(param)) {
    std::string text = ip;
    OPENSSL_free(ip);
    return text;
  }
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const char* sni = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
  return sni != nullptr ? sni : "";
}

bool is_ip_literal(const std::string& name) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name.c_str());
  const bool literal = ip != nullptr;
  ASN1_OCTET_STRING_free(ip);
  return literal;
}

// OpenSSL's check by the name; CryptoAPI's SSL policy does not match address literals everywhere.
bool name_matches(X509* leaf, const std::string& name) {
  if (name.empty()) return true;
  if (is_ip_literal(name)) return X509_check_ip_asc(leaf, name.c_str(), 0) == 1;
  return X509_check_host(leaf, name.c_str(), name.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

// The chain engine's verdict on the presented chain, or the X509_V_ERR_ code that refuses it.
int system_verdict(X509_STORE_CTX* ctx, const std::string& name) {
  std::unique_ptr<void, StoreCloser> presented(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!presented) return X509_V_ERR_OUT_OF_MEM;
  PCCERT_CONTEXT leaf_added = nullptr;
  if (!add_der(presented.get(), X509_STORE_CTX_get0_cert(ctx), &leaf_added))
    return X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY;
  std::unique_ptr<const CERT_CONTEXT, CertFreer> leaf(leaf_added);
  STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(ctx);
  for (int i = 0; untrusted != nullptr && i < sk_X509_num(untrusted); ++i)
    add_der(presented.get(), sk_X509_value(untrusted, i), nullptr);

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain_made = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, presented.get(), &para, 0, nullptr, &chain_made))
    return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(chain_made);

  // An address literal was matched by OpenSSL above; the policy is given host names only.
  std::wstring wide_name;
  if (!is_ip_literal(name))
    for (char c : name) wide_name.push_back(static_cast<unsigned char>(c));  // host names are ASCII here
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
  ssl_para.cbSize = sizeof ssl_para;
  ssl_para.dwAuthType = AUTHTYPE_SERVER;
  ssl_para.pwszServerName = wide_name.empty() ? nullptr : wide_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl_para;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // Wine's SSL policy passes a chain that ends short of any root; the chain's own status does not.
  constexpr DWORD kNotAsked = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if ((chain->TrustStatus.dwErrorStatus & ~kNotAsked) != CERT_TRUST_NO_ERROR)
    return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return X509_V_ERR_UNSPECIFIED;
  switch (static_cast<HRESULT>(status.dwError)) {
    case S_OK:
      return X509_V_OK;
    case CERT_E_CN_NO_MATCH:
      return X509_V_ERR_HOSTNAME_MISMATCH;
    case CERT_E_EXPIRED:
      return X509_V_ERR_CERT_HAS_EXPIRED;
    case CERT_E_REVOKED:
      return X509_V_ERR_CERT_REVOKED;
    case CERT_E_WRONG_USAGE:
      return X509_V_ERR_INVALID_PURPOSE;
    default:
      return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  }
}

bool issuer_unknown(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return true;
    default:
      return false;
  }
}

int verify_peer(X509_STORE_CTX* ctx, void*) {
  // OpenSSL first: the build's extra CA, and every other fault (expired, wrong name) it finds.
  if (X509_verify_cert(ctx) == 1) return 1;
  if (!issuer_unknown(X509_STORE_CTX_get_error(ctx))) return 0;
  int verdict = X509_V_ERR_OUT_OF_MEM;
  try {
    const std::string name = expected_name(ctx);
    verdict = name_matches(X509_STORE_CTX_get0_cert(ctx), name) ? system_verdict(ctx, name)
                                                                : X509_V_ERR_HOSTNAME_MISMATCH;
  } catch (...) {
    // Nothing may unwind through OpenSSL, which is C: a check that could not be made refuses.
  }
  ERR_clear_error();
  X509_STORE_CTX_set_error(ctx, verdict);
  return verdict == X509_V_OK ? 1 : 0;
}

}  // namespace

bool curl_needs_system_trust() { return true; }

Expected<void, std::string> add_system_trust(void* ssl_ctx) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &verify_peer, nullptr);
  return {};
}

}  // namespace tovi::platform

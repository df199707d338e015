// Trust in a server through the system's chain engine: the fake backend's CA put only into the
// user's "ROOT" store is enough for the HTTP client's transfers and the push channel; a server no
// trusted CA vouches for, or one presenting another host's certificate, is refused in the TLS
// handshake, before a request goes out. Run through tests/windows/with-fake-backend.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "http/curl_trust.hpp"
#include "runtime/runtime.hpp"
#include "windows/support.hpp"
#include "ws/ws_client.hpp"

namespace tovi::test::windows {
namespace {

std::string from_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The fake backend's CA in the current user's "ROOT" store for as long as this lives.
class CaInUserRoot {
 public:
  explicit CaInUserRoot(const std::string& pem) {
    DWORD size = 0;
    std::vector<BYTE> der;
    if (CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                             &size, nullptr, nullptr)) {
      der.resize(size);
      CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                           &size, nullptr, nullptr);
    }
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (store_ != nullptr && !der.empty())
      CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                       CERT_STORE_ADD_REPLACE_EXISTING, &cert_);
  }
  ~CaInUserRoot() {
    if (cert_ != nullptr) CertDeleteCertificateFromStore(cert_);  // frees the context too
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  CaInUserRoot(const CaInUserRoot&) = delete;
  CaInUserRoot& operator=(const CaInUserRoot&) = delete;
  bool added() const { return cert_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT cert_ = nullptr;
};

// A transfer set up as the client sets up its own; `name` is the host the URL names, connected to
// the backend's address.
CURLcode fetch(const std::string& port, const std::string& name, std::string* error) {
  CURL* h = curl_easy_init();
  char text[CURL_ERROR_SIZE] = {};
  const std::string url = "https://" + name + ":" + port + "/admin-api/system/dept/simple-list";
  curl_slist* resolve = curl_slist_append(nullptr, (name + ":" + port + ":127.0.0.1").c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, text);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t n, void*) -> size_t { return n; });
  CURLcode code = http::set_curl_trust(h, nullptr);
  if (code == CURLE_OK) code = curl_easy_perform(h);
  *error = text;
  curl_easy_cleanup(h);
  curl_slist_free_all(resolve);
  return code;
}

// The push channel's handshake: empty when TLS was accepted (the upgrade may still be refused).
std::string push_tls_failure(const std::string& name, const std::string& port) {
  static rt::Runtime runtime(2);
  auto attempt = [](std::string url) -> rt::Task<std::optional<std::string>> {
    auto connected = co_await ws::WsConnection::connect(std::move(url), {});
    if (connected || connected.error().http_status) co_return std::string();
    co_return connected.error().text;
  };
  return *runtime.block_on(attempt("wss://" + name + ":" + port + "/infra/ws"));
}

TEST(SystemTrust, TheUsersRootStoreVouchesForTheServerOnlyUnderItsOwnName) {
  const std::string url = from_env("TOVI_FAKE_BACKEND_URL");
  if (url.empty()) GTEST_SKIP() << "run through tests/windows/with-fake-backend";
  const std::string port = url.substr(url.rfind(':') + 1);
  const std::string pem = read_file(from_env("TOVI_FAKE_BACKEND_CA"));
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);

  struct Case {
    const char* what;
    bool ca_in_root;
    std::string name;
    CURLcode http;
    std::optional<bool> push_accepted;  // none: not tried (the name resolves nowhere)
  };
  for (const Case& c : {Case{"CA in the user's ROOT store", true, "127.0.0.1", CURLE_OK, true},
                        Case{"the same by host name", true, "localhost", CURLE_OK, true},
                        Case{"no trusted CA", false, "127.0.0.1", CURLE_PEER_FAILED_VERIFICATION, false},
                        Case{"another host's certificate", true, "tovi.invalid",
                             CURLE_PEER_FAILED_VERIFICATION, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    std::optional<CaInUserRoot> ca;
    if (c.ca_in_root) {
      ca.emplace(pem);
      ASSERT_TRUE(ca->added()) << "cannot add the CA to the user's ROOT store: " << GetLastError();
    }
    std::string error;
    EXPECT_EQ(fetch(port, c.name, &error), c.http) << error;
    if (!c.push_accepted) continue;
    const std::string push = push_tls_failure(c.name, port);
    if (*c.push_accepted)
      EXPECT_EQ(push, "");
    else
      EXPECT_NE(push.find("certificate verify failed"), std::string::npos) << push;
  }
  curl_global_cleanup();
}

}  // namespace
}  // namespace tovi::test::windows

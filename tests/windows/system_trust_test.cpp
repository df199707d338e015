// Trust through the system's chain engine: a server no trusted CA vouches for is refused in the TLS
// handshake, before a request goes out, by the HTTP client's transfers and the push channel alike.
// (Wine's chain engine builds no chain to a CA added to a "ROOT" store, so the trusted side is not
// shown here.) Run through tests/windows/with-fake-backend.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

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

class SystemTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string url = from_env("TOVI_FAKE_BACKEND_URL");
    if (url.empty()) GTEST_SKIP() << "run through tests/windows/with-fake-backend";
    port = url.substr(url.rfind(':') + 1);
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
  }
  void TearDown() override { curl_global_cleanup(); }

  std::string port;
};

TEST_F(SystemTrust, AServerNoTrustedCaVouchesForIsRefused) {
  std::string error;
  EXPECT_EQ(fetch(port, "127.0.0.1", &error), CURLE_PEER_FAILED_VERIFICATION) << error;
  const std::string push = push_tls_failure("127.0.0.1", port);
  EXPECT_NE(push.find("certificate verify failed"), std::string::npos) << push;
}

}  // namespace
}  // namespace tovi::test::windows

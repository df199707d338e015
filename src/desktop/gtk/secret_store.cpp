// Remembered passwords over libsecret's asynchronous calls (answered from the main loop).
#include "desktop/secret_store.hpp"

#include <libsecret/secret.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

#include "desktop/callback_guard.hpp"
#include "logging/log.hpp"

namespace tovi::desktop {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"cn.quorbent.tovi.RememberedPassword",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"identifier", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"NULL", SecretSchemaAttributeType(0)},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Owns the call while libsecret works on it. A call dropped without an answer (its answer could
// not be made) is refused to the page by the bridge.
struct Pending {
  Invocation call;
};

// Runs libsecret's answer for the call it carries, which goes with it.
template <typename Body>
void answer(gpointer data, Body body) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  guard_callback("the secret service's answer", [&] { body(p->call); });
}

constexpr const char* kLogTarget = "tovi_lib::secret";

// The failure's text, also left as a warn line: without a secret service (a desktop without a
// keyring) "记住我" keeps the user name only, and this line is where the operator learns why.
std::string take_error(GError* error, std::string_view what) {
  std::string text = error != nullptr ? error->message : "secret service failed";
  if (error != nullptr) g_error_free(error);
  logging::warn(kLogTarget,
                "[tovi] the remembered password could not be {}: the secret service "
                "(org.freedesktop.secrets) failed: {}",
                what, text);
  return text;
}

}  // namespace

void lookup_remembered_password(const std::string& identifier, const std::string& account, Invocation call) {
  secret_password_lookup(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        std::unique_ptr<gchar, decltype(&secret_password_free)> password(
            secret_password_lookup_finish(result, &error), &secret_password_free);
        answer(data, [&](Invocation& call) {
          if (error != nullptr) {
            call.reject(take_error(std::exchange(error, nullptr), "read"));
          } else {
            call.resolve(password ? nlohmann::json(password.get()).dump() : "null");
          }
        });
        g_clear_error(&error);
      },
      new Pending{std::move(call)}, "identifier", identifier.c_str(), "account", account.c_str(), nullptr);
}

void store_remembered_password(const std::string& identifier, const std::string& account,
                               const std::string& password, Invocation call) {
  std::string label = "tovi: " + account;
  secret_password_store(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        const bool stored = secret_password_store_finish(result, &error);
        answer(data, [&](Invocation& call) {
          if (stored) {
            call.resolve("null");
          } else {
            call.reject(take_error(std::exchange(error, nullptr), "stored"));
          }
        });
        g_clear_error(&error);
      },
      new Pending{std::move(call)}, "identifier", identifier.c_str(), "account", account.c_str(), nullptr);
}

void clear_remembered_password(const std::string& identifier, const std::string& account, Invocation call) {
  secret_password_clear(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);  // false without error: nothing was stored
        answer(data, [&](Invocation& call) {
          if (error != nullptr) {
            call.reject(take_error(std::exchange(error, nullptr), "removed"));
          } else {
            call.resolve("null");
          }
        });
        g_clear_error(&error);
      },
      new Pending{std::move(call)}, "identifier", identifier.c_str(), "account", account.c_str(), nullptr);
}

}  // namespace tovi::desktop

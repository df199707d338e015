// Remembered passwords over libsecret's asynchronous calls (answered from the main loop).
#include "desktop/secret_store.hpp"

#include <libsecret/secret.h>

#include <nlohmann/json.hpp>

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

// Owns the call while libsecret works on it.
struct Pending {
  Invocation call;
};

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
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        gchar* password = secret_password_lookup_finish(result, &error);
        if (error != nullptr) {
          p->call.reject(take_error(error, "read"));
        } else {
          p->call.resolve(password != nullptr ? nlohmann::json(password).dump() : "null");
        }
        if (password != nullptr) secret_password_free(password);
        delete p;
      },
      new Pending{std::move(call)}, "identifier", identifier.c_str(), "account", account.c_str(), nullptr);
}

void store_remembered_password(const std::string& identifier, const std::string& account,
                               const std::string& password, Invocation call) {
  std::string label = "tovi: " + account;
  secret_password_store(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        if (secret_password_store_finish(result, &error)) {
          p->call.resolve("null");
        } else {
          p->call.reject(take_error(error, "stored"));
        }
        delete p;
      },
      new Pending{std::move(call)}, "identifier", identifier.c_str(), "account", account.c_str(), nullptr);
}

void clear_remembered_password(const std::string& identifier, const std::string& account, Invocation call) {
  secret_password_clear(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);  // false without error: nothing was stored
        if (error != nullptr) {
          p->call.reject(take_error(error, "removed"));
        } else {
          p->call.resolve("null");
        }
        delete p;
      },
      new Pending{std::move(call)}, "identifier", identifier.c_str(), "account", account.c_str(), nullptr);
}

}  // namespace tovi::desktop

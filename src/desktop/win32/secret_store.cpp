// Remembered passwords in the Windows Credential Manager. Its calls are quick and local, so each
// command is answered at once.
#include "desktop/secret_store.hpp"

#include <nlohmann/json.hpp>

#include "platform/credential_store.hpp"

namespace tovi::desktop {

void lookup_remembered_password(const std::string& identifier, const std::string& account, Invocation call) {
  auto found = platform::read_remembered_password(identifier, account);
  // A store failure rejects the call with the store's own error text.
  if (!found) return call.reject(found.error());
  // An absent password resolves as JSON null. One that is present becomes a JSON string, so a"b
  // goes out as "a\"b". The replace handler turns bytes that are not valid UTF-8 into replacement
  // characters instead of throwing.
  call.resolve(*found ? nlohmann::json(**found).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                      : "null");
}

void store_remembered_password(const std::string& identifier, const std::string& account,
                               const std::string& password, Invocation call) {
  // Success resolves as JSON null, since storing has nothing to return.
  auto stored = platform::write_remembered_password(identifier, account, password);
  if (!stored) return call.reject(stored.error());
  call.resolve("null");
}

void clear_remembered_password(const std::string& identifier, const std::string& account, Invocation call) {
  auto cleared = platform::delete_remembered_password(identifier, account);
  if (!cleared) return call.reject(cleared.error());
  call.resolve("null");
}

}  // namespace tovi::desktop

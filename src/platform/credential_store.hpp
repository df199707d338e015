// The password remembered for an account of the sign-in view, kept by the system's credential
// store under the application identifier, never in the page's storage. Windows: the Credential
// Manager, one generic credential per identifier and account. (Linux keeps it in the secret
// service, through libsecret's asynchronous calls in desktop/secret_store.cpp.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace tovi::platform {

// The remembered password, or none when nothing is remembered for the account.
Expected<std::optional<std::string>, std::string> read_remembered_password(std::string_view identifier,
                                                                           std::string_view account);

// Remembers `password` (UTF-8) for the account, in place of any earlier one.
Expected<void, std::string> write_remembered_password(std::string_view identifier, std::string_view account,
                                                      std::string_view password);

// Forgets the account's password; nothing remembered is no failure.
Expected<void, std::string> delete_remembered_password(std::string_view identifier, std::string_view account);

}  // namespace tovi::platform

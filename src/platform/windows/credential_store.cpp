// Remembered passwords in the Windows Credential Manager: a generic credential whose target is
// "{identifier}:{account}", the account as its user name, and the password as UTF-16 (as the
// system's own tools store passwords), kept for this user on this machine.
#include "platform/credential_store.hpp"

#include <fmt/format.h>
#include <windows.h>
// after windows.h
#include <wincred.h>

#include "platform/windows/credential_store.hpp"
#include "platform/windows/system_text.hpp"
#include "util/create_dir.hpp"

namespace tovi::platform {

namespace {

// The documented limit; mingw's header still has an older system's 512 bytes.
constexpr std::size_t kMaxBlobBytes = 5 * 512;

using windows::utf8_from_wide;
using windows::wide_from_utf8;

std::wstring target_of(std::string_view identifier, std::string_view account) {
  return wide_from_utf8(fmt::format("{}:{}", identifier, account));
}

std::string failure(std::string_view step, DWORD err) {
  return fmt::format("Credential Manager: {} failed: {}", step, os_error_text(static_cast<int>(err)));
}

}  // namespace

// A credential that does not exist is not an error: the result is then an empty optional, and only
// other failures become text. The blob's byte count is halved into UTF-16 units, so a 10-byte blob
// reads as 5 units; the bytes are wiped before the system's buffer is handed back.
Expected<std::optional<std::string>, std::string> read_remembered_password(std::string_view identifier,
                                                                           std::string_view account) {
  const std::wstring target = target_of(identifier, account);
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    const DWORD err = GetLastError();
    if (err == ERROR_NOT_FOUND) return std::optional<std::string>();
    return unexpected(failure("reading the remembered password", err));
  }
  std::wstring_view units(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                          credential->CredentialBlobSize / sizeof(wchar_t));
  std::string password = utf8_from_wide(units);
  // The wipe has to come before CredFree, since the buffer belongs to the system again once it is
  // freed.
  SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  return std::optional<std::string>(std::move(password));
}

// Uses the same target as the read, with the account also stored as the user name. Writing a
// target that already exists replaces that credential, so remembering a new password for an
// account overwrites the old one.
Expected<void, std::string> write_remembered_password(std::string_view identifier, std::string_view account,
                                                      std::string_view password) {
  std::wstring target = target_of(identifier, account);
  std::wstring user = wide_from_utf8(account);
  std::wstring secret = wide_from_utf8(password);
  const std::size_t blob_size = secret.size() * sizeof(wchar_t);
  // The limit is counted in bytes of UTF-16: 2560 bytes allow 1280 units, so a password of 1281
  // units (2562 bytes) is refused before the system is asked.
  if (blob_size > kMaxBlobBytes) {
    return unexpected(
        fmt::format("Credential Manager: the password is too long to remember ({} UTF-16 units, "
                    "at most {})",
                    secret.size(), kMaxBlobBytes / sizeof(wchar_t)));
  }
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
  credential.CredentialBlobSize = static_cast<DWORD>(blob_size);
  // Kept across logons for this user on this machine rather than for the session only.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = CredWriteW(&credential, 0);
  // The error code is taken before the wipe so that no later call can replace it. The secret is
  // wiped whether or not the write succeeded.
  const DWORD err = written ? 0 : GetLastError();
  SecureZeroMemory(secret.data(), blob_size);
  if (!written) return unexpected(failure("remembering the password", err));
  return {};
}

Expected<void, std::string> delete_remembered_password(std::string_view identifier,
                                                       std::string_view account) {
  const std::wstring target = target_of(identifier, account);
  // A credential that is already gone counts as deleted, so forgetting twice succeeds both times.
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD err = GetLastError();
    if (err != ERROR_NOT_FOUND) return unexpected(failure("forgetting the password", err));
  }
  return {};
}

namespace windows {

Expected<int, std::string> forget_remembered_passwords(std::string_view identifier) {
  // The account "*" turns the target into a filter that matches every account under `identifier`.
  // If nothing matches, the result is a count of 0 rather than an error.
  const std::wstring filter = target_of(identifier, "*");
  DWORD count = 0;
  PCREDENTIALW* found = nullptr;
  if (!CredEnumerateW(filter.c_str(), 0, &count, &found)) {
    const DWORD err = GetLastError();
    if (err == ERROR_NOT_FOUND) return 0;
    return unexpected(failure("listing the remembered passwords", err));
  }
  int forgotten = 0;
  std::string failed;
  // Only generic credentials are deleted and counted. One that vanished between listing and
  // deleting is neither counted nor an error. After a failure the loop goes on deleting the rest
  // and keeps only the first failure's text.
  for (DWORD i = 0; i < count; ++i) {
    if (found[i]->Type != CRED_TYPE_GENERIC) continue;
    if (CredDeleteW(found[i]->TargetName, CRED_TYPE_GENERIC, 0)) {
      ++forgotten;
    } else if (const DWORD err = GetLastError(); err != ERROR_NOT_FOUND && failed.empty()) {
      failed = failure("forgetting a remembered password", err);
    }
  }
  // A single CredFree releases the whole array that the enumeration returned.
  CredFree(found);
  if (!failed.empty()) return unexpected(std::move(failed));
  return forgotten;
}

}  // namespace windows

}  // namespace tovi::platform

/*
 * Loads an existing shortcut through a shell link COM object and reaches its property store
 * through the same object. It writes the application id there, commits it, and saves the shortcut
 * back to the same file. Each failing step becomes a message naming the step, the shortcut path,
 * the system text and the HRESULT in hexadecimal.
 */
#include "shortcut_app_id.hpp"

#include <fmt/format.h>
#include <windows.h>
// after windows.h
#include <propvarutil.h>
#include <shobjidl.h>
// after the headers above: initguid.h makes propkey.h define the keys it declares
#include <initguid.h>
#include <propkey.h>
#include <wrl/client.h>

#include <string>

#include "platform/windows/system_text.hpp"
#include "util/path_text.hpp"

namespace tovi::setup {
namespace {

using Microsoft::WRL::ComPtr;

// The step text comes first and the path follows it, so each step string must read as a phrase
// ending just before a path. The code is printed as eight upper-case hex digits with leading
// zeros.
std::string failed(const char* step, const std::filesystem::path& link, HRESULT hr) {
  return fmt::format("{} {}: {} (HRESULT 0x{:08X})", step, path_to_utf8(link),
                     platform::windows::system_message(static_cast<unsigned long>(hr)),
                     static_cast<unsigned long>(hr));
}

}  // namespace

Expected<void, std::string> set_shortcut_app_id(const std::filesystem::path& link, std::wstring_view app_id) {
  ComPtr<IShellLinkW> shell_link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shell_link));
  if (FAILED(hr)) return unexpected(failed("cannot make a shell link object for", link, hr));
  ComPtr<IPersistFile> file;
  hr = shell_link.As(&file);
  // The file is loaded read-write because the same file is saved back at the end.
  if (SUCCEEDED(hr)) hr = file->Load(link.c_str(), STGM_READWRITE);
  if (FAILED(hr)) return unexpected(failed("cannot read the shortcut", link, hr));

  ComPtr<IPropertyStore> store;
  hr = shell_link.As(&store);
  if (FAILED(hr)) return unexpected(failed("the shortcut has no property store:", link, hr));
  PROPVARIANT value;
  const std::wstring id(app_id);
  hr = InitPropVariantFromString(id.c_str(), &value);
  if (SUCCEEDED(hr)) {
    hr = store->SetValue(PKEY_AppUserModel_ID, value);
    // The PROPVARIANT is cleared whether or not SetValue worked, so the string it was given is not
    // leaked.
    PropVariantClear(&value);
  }
  if (SUCCEEDED(hr)) hr = store->Commit();
  if (FAILED(hr)) return unexpected(failed("cannot set the application id of", link, hr));

  hr = file->Save(link.c_str(), TRUE);
  if (FAILED(hr)) return unexpected(failed("cannot save the shortcut", link, hr));
  return {};
}

}  // namespace tovi::setup

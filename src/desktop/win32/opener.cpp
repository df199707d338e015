// The link opener over WebView2 and the shell: the click script in every document, and the
// system's default handler for an address.
#include "desktop/opener.hpp"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <fmt/format.h>

#include "desktop/window.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop {

namespace {

// Only the top document's messages reach the core (a frame posts to its own frame object).
constexpr const char* kPoster = R"JS((location.origin === 'http://tovi.localhost' && window.chrome &&
  window.chrome.webview ? (text) => window.chrome.webview.postMessage(text) : null))JS";

}  // namespace

void install_link_opener(Window& window) { window.add_document_script(link_opener_script(kPoster)); }

Expected<void, std::string> open_with_default_handler(const std::string& url) {
  // The grant has already limited the address; the shell hands it to the registered handler of its
  // scheme (browser, mail program) and runs nothing of ours.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  std::wstring target = platform::windows::wide_from_utf8(url);
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    return unexpected(
        fmt::format("cannot open {}: {}", url, platform::windows::system_message(GetLastError())));
  }
  return {};
}

}  // namespace tovi::desktop

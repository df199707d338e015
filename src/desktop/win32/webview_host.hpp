// The web view inside a window of the Win32 back end. The program hosts WebView2
// (webview2_host.cpp). Creation is asynchronous: calls made before the view is ready are kept
// and applied in order once it is.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/navigation.hpp"
#include "desktop/webview_request.hpp"
#include "util/expected.hpp"

namespace tovi::desktop::win32 {

struct WebViewHostOptions {
  // The web view's own data (local storage, caches), kept between runs.
  std::wstring user_data_folder;
  bool dev_tools = false;
  // Ctrl with the wheel, plus or minus zooms the page.
  bool zoom_hotkeys = false;
};

// Called on the main thread.
struct WebViewHostCallbacks {
  // A web message: the sending document's URI, whether it is the top frame's, and the text.
  std::function<void(const std::string& source_uri, bool top_frame, const std::string& text)> on_message;
  // A request of the local origin (kWebViewRequestFilter); nothing lets it go on unanswered.
  std::function<std::optional<WebResourceResponse>(const std::string& uri)> on_request;
  // A new top-level document begins: subscriptions of the old one end.
  std::function<void()> on_document_started;
  // The page asked to close its window (window.close()).
  std::function<void()> on_close_requested;
  // The view could not be made after all (asynchronous part of the creation, or an event handler
  // the view would not take).
  std::function<void(const std::string& error)> on_failed;
  // A navigation the view is about to make; false cancels it.
  std::function<bool(const NavigationRequest& request)> on_navigation;
  // A process of the view died (`why` as the view tells it): true to bring the page back, which the
  // host does (a reload, or a new view for the window when the browser process went).
  std::function<bool(const std::string& why)> on_process_failed;
};

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  virtual void set_bounds(const RECT& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;
  // The window moved on the screen.
  virtual void parent_moved() = 0;
  virtual void navigate(const std::string& uri) = 0;
  // Runs in the top document's main world, only while it is a document of the local origin.
  virtual void execute_script(const std::string& script) = 0;
  // To the page's chrome.webview "message" listeners, as a string, only while the top document is
  // of the local origin.
  virtual void post_message(const std::string& text) = 0;
  // Before the first navigation: runs at the start of every new document (of every view that
  // replaces this one after a browser-process failure too).
  virtual void add_document_script(const std::string& script) = 0;
  virtual void disable_context_menu() = 0;
};

// Starts making the web view as a child of `parent`. An error when it cannot even begin (no
// WebView2 runtime on the system, for one).
Expected<std::unique_ptr<WebViewHost>, std::string> create_webview_host(HWND parent,
                                                                        const WebViewHostOptions& options,
                                                                        WebViewHostCallbacks callbacks);

}  // namespace tovi::desktop::win32

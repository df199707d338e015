// A stand-in for the WebView2 runtime, which Wine lacks: the test program tovi-standin.exe is
// tovi.exe with this view in place of WebView2's. It writes what the window asks of its view to
// standard output, one line each, answers its own navigation through the window's resource
// handler as the runtime would, and delivers the web messages listed in the file named by
// TOVI_STANDIN_MESSAGES ("SOURCE-URI<TAB>TEXT" per line) once the page has loaded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/win32/webview_host.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop::win32 {

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class StandInView final : public WebViewHost {
 public:
  explicit StandInView(WebViewHostCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  void set_bounds(const RECT& r) override {
    say("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
  }
  void set_visible(bool visible) override { say(visible ? "visible" : "hidden"); }
  void focus() override {}
  void navigate(const std::string& uri) override {
    say("navigate " + uri);
    auto answer = callbacks_.on_request(uri);
    if (!answer) {
      say("not served " + uri);
      return;
    }
    std::string type;
    for (const auto& [name, value] : answer->headers) {
      if (name == "Content-Type") type = value;
    }
    say("served " + uri + " " + std::to_string(answer->status) + " " + type + " " +
        std::to_string(answer->body.size()));
    callbacks_.on_document_started();
    deliver_messages();
  }
  void execute_script(const std::string& script) override { say("script " + script); }
  void post_message(const std::string& text) override { say("post " + text); }
  void add_document_script(const std::string& script) override {
    say("document-script " + std::to_string(script.size()));
  }
  void disable_context_menu() override { say("context-menu off"); }

 private:
  void deliver_messages() {
    const char* path = std::getenv("TOVI_STANDIN_MESSAGES");
    if (path == nullptr) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      callbacks_.on_message(line.substr(0, tab), true, line.substr(tab + 1));
    }
  }

  WebViewHostCallbacks callbacks_;
};

}  // namespace

Expected<std::unique_ptr<WebViewHost>, std::string> create_webview_host(HWND,
                                                                        const WebViewHostOptions& options,
                                                                        WebViewHostCallbacks callbacks) {
  say("webview data " + platform::windows::utf8_from_wide(options.user_data_folder));
  return std::unique_ptr<WebViewHost>(std::make_unique<StandInView>(std::move(callbacks)));
}

}  // namespace tovi::desktop::win32

// The bridge script and the handling of the page's web messages.
#include "desktop/win32/bridge.hpp"

#include <atomic>
#include <memory>
#include <variant>

#include "desktop/app.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/web_message.hpp"

namespace tovi::desktop::win32 {

namespace {

// Top frame only: frames have no bridge.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window !== window.top || location.origin !== 'http://tovi.localhost' || !window.chrome ||
      !window.chrome.webview) return;
  const webview = window.chrome.webview;
  const reply = (text) => window.dispatchEvent(new CustomEvent('tovi:reply', { detail: text }));
  window.addEventListener('tovi:invoke', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (_) { return; }
    if (!call || typeof call !== 'object' || typeof call.id !== 'number') return;
    let message;
    try {
      message = JSON.stringify({
        id: call.id, cmd: String(call.cmd),
        args: JSON.stringify(call.args === undefined || call.args === null ? {} : call.args),
      });
    } catch (error) {
      reply(JSON.stringify({ id: call.id, ok: false, error: String(error) }));
      return;
    }
    webview.postMessage(message);
  });
  // Answers arrive as the text of the reply event.
  webview.addEventListener('message', (event) => {
    if (typeof event.data === 'string') reply(event.data);
  });
})();)JS";

// Sends a reply text to the window's page, from any thread.
void post_reply(DesktopApp* app, const std::string& label, std::string text) {
  // The window is looked up by label only when the task runs on the main thread, so a reply for a
  // window that has closed, or that has no web view yet, is dropped without notice.
  post_to_main([app, label, text = std::move(text)] {
    if (Window* w = app->window(label)) {
      if (auto* win = dynamic_cast<Win32Window*>(w); win != nullptr && win->has_view())
        win->view().post_message(text);
    }
  });
}

// One call waiting for its answer; answered once. One dropped without an answer is rejected, so the
// page's promise never hangs.
class PendingReply {
 public:
  // The id is kept as the JSON text it came in as, so the answer can echo it back unchanged.
  PendingReply(DesktopApp& app, std::string label, std::string id_json)
      : app_(&app), label_(std::move(label)), id_json_(std::move(id_json)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // Runs once the last copy of the call's resolve and reject functions is gone; if neither was
  // called, the page still gets an error reply.
  ~PendingReply() {
    if (!answered_.exchange(true))
      post_reply(app_, label_, web_message_reply_error(id_json_, "command dropped without an answer"));
  }
  // The exchange lets the first of resolve, reject and the destructor answer, even across threads;
  // any later call does nothing.
  void resolve(const std::string& value_json) {
    if (!answered_.exchange(true)) post_reply(app_, label_, web_message_reply_value(id_json_, value_json));
  }
  void reject(const std::string& error) {
    if (!answered_.exchange(true)) post_reply(app_, label_, web_message_reply_error(id_json_, error));
  }

 private:
  DesktopApp* app_;
  std::string label_;
  std::string id_json_;
  std::atomic<bool> answered_{false};
};

}  // namespace

void install_bridge(Win32Window& window) { window.add_document_script(kBridgeScript); }

void receive_web_message(DesktopApp& app, Win32Window& window, const std::string& source_uri, bool top_frame,
                         const std::string& text) {
  WebMessageVerdict verdict =
      check_web_message(app.config().grant, window.label(), WebMessageSource{source_uri, top_frame}, text);
  // A refused message already carries its reply text, which goes straight back to the page, and no
  // command runs.
  if (auto* refused = std::get_if<WebMessageRefused>(&verdict)) {
    post_reply(&app, window.label(), std::move(refused->reply));
    return;
  }
  auto* checked = std::get_if<WebMessageCall>(&verdict);
  // Any other verdict ends here with no reply at all.
  if (checked == nullptr) return;
  // The pending reply is shared so that both copyable callbacks can hold it.
  auto pending = std::make_shared<PendingReply>(app, window.label(), checked->id_json);
  Invocation call;
  call.command = std::move(checked->command);
  call.args_json = std::move(checked->args_json);
  call.origin = std::move(checked->origin);
  call.window_label = window.label();
  call.resolve = [pending](std::string answer) { pending->resolve(answer); };
  call.reject = [pending](std::string error) { pending->reject(error); };
  // After this, the callbacks hold the only references, so when the dispatch drops the call
  // without answering, the destructor sends the rejection at that moment rather than waiting for
  // this function to return.
  pending.reset();
  app.dispatch(window, std::move(call));
}

}  // namespace tovi::desktop::win32

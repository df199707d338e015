// The bridge script and its message handler.
#include "desktop/gtk/bridge.hpp"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

#include "desktop/callback_guard.hpp"
#include "desktop/gtk/window.hpp"
#include "desktop/main_thread.hpp"

namespace tovi::desktop::gtk {

namespace {

// Runs in the isolated world of the top frame only. Strings cross between worlds; objects are not
// relied on to.
constexpr const char* kBridgeScript = R"JS((() => {
  if (location.origin !== 'tovi://localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovi;
  if (!handler) return;
  const reply = (text) => window.dispatchEvent(new CustomEvent('tovi:reply', { detail: text }));
  window.addEventListener('tovi:invoke', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (_) { return; }
    if (!call || typeof call !== 'object' || typeof call.id !== 'number') return;
    const id = call.id;
    const fail = (error) => reply(JSON.stringify({ id, ok: false, error: String(error) }));
    let message;
    try {
      message = JSON.stringify({
        id, cmd: String(call.cmd), origin: location.origin,
        args: JSON.stringify(call.args === undefined || call.args === null ? {} : call.args),
      });
    } catch (error) { fail(error); return; }
    // The core answers with '{"ok":true,"value":...}' or '{"ok":false,"error":"..."}' as text.
    handler.postMessage(message).then(
      (answer) => reply('{"id":' + JSON.stringify(id) + ',' + String(answer).slice(1)),
      (error) => fail(error && typeof error === 'object' && 'message' in error ? error.message : error));
  });
})();)JS";

// Refusals travel as answers too: a rejected reply promise would surface in the page as an
// uncaught error of the bridge world.
std::string error_answer(const std::string& text) {
  // Builds the failure answer the bridge script expects. The text goes through nlohmann's JSON
  // escaping, so quotes or newlines in it keep the answer parseable: the text a"b gives
  // {"ok":false,"error":"a\"b"}.
  return R"({"ok":false,"error":)" + nlohmann::json(text).dump() + "}";
}

// Resolves the page's postMessage promise with a plain string. The bridge script then splices the
// call id in after that string's first character, so the text must start with an opening brace.
// Our reference to the JSC value is dropped once it has been handed over.
void return_answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// One page call waiting for its answer. Answered once, on the main thread; one dropped without an
// answer rejects, so the page's promise never hangs.
class PendingReply {
 public:
  // Takes its own references on the reply and the context, so both outlive the signal emission
  // that delivered them; only the destructor's posted task gives them back.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // Runs when the last owner goes, on whatever thread that is. The raw pointers are copied because
  // `this` is gone by the time the posted task runs. If neither resolve nor reject has claimed the
  // answer, the task rejects before releasing.
  ~PendingReply() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    bool answered = answered_.exchange(true);
    post_to_main([reply, context, answered] {
      if (!answered) return_answer(reply, context, error_answer("command dropped without an answer"));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // Only the first of resolve or reject counts; later calls post nothing. The posted task holds
  // `self`, so the destructor's task is posted after this one and runs after it. answer_json is
  // spliced in raw and must already be JSON text: 42 gives {"ok":true,"value":42}.
  void resolve(std::string answer_json, const std::shared_ptr<PendingReply>& self) {
    if (answered_.exchange(true)) return;
    post_to_main([self, text = R"({"ok":true,"value":)" + answer_json + "}"] {
      return_answer(self->reply_, self->context_, text);
    });
  }
  void reject(std::string error_text, const std::shared_ptr<PendingReply>& self) {
    if (answered_.exchange(true)) return;
    post_to_main(
        [self, text = error_answer(error_text)] { return_answer(self->reply_, self->context_, text); });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// Owned by the signal connection and deleted by its destroy notify in install_bridge.
struct BridgeContext {
  WebWindow* window;
  CallSink sink;
};

// handed_on tells on_message who answers. While it is false, the caller must answer any failure.
// Once it is set, the PendingReply answers, through its destructor if nothing else does.
void receive_call(BridgeContext* ctx, JSCValue* value, WebKitScriptMessageReply* reply, bool& handed_on) {
  if (!jsc_value_is_string(value)) {
    return_answer(reply, jsc_value_get_context(value), error_answer("malformed bridge message"));
    return;
  }
  gchar* text = jsc_value_to_string(value);
  // Parses without exceptions: bad text yields a discarded value, which fails the is_object check
  // below.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  // All three fields must be strings, as the bridge script builds them; args stays JSON text and
  // is not parsed here.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string() ||
      !message.contains("args") || !message["args"].is_string() || !message.contains("origin") ||
      !message["origin"].is_string()) {
    return_answer(reply, jsc_value_get_context(value), error_answer("malformed bridge message"));
    return;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // From here the pending reply answers, if nothing else does, when it goes.
  handed_on = true;
  // The invocation's two callbacks share the pending reply; when both are gone it is released.
  Invocation call;
  call.command = message["cmd"].get<std::string>();
  call.args_json = message["args"].get<std::string>();
  call.origin = message["origin"].get<std::string>();
  call.window_label = ctx->window->label();
  call.resolve = [pending](std::string answer) { pending->resolve(std::move(answer), pending); };
  call.reject = [pending](std::string error) { pending->reject(std::move(error), pending); };
  // Drops the local owner, so only the two callbacks keep the pending reply. If the sink discards
  // the invocation, the reply is rejected rather than left hanging.
  pending.reset();
  ctx->sink(*ctx->window, std::move(call));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  // handed_on is set before the sink runs, so the fallback answer below is given only when no
  // pending reply exists yet.
  bool handed_on = false;
  guard_callback(
      "a call of the page", [&] { receive_call(static_cast<BridgeContext*>(data), value, reply, handed_on); },
      // The page's promise is answered either way.
      [&] {
        if (!handed_on) return_answer(reply, jsc_value_get_context(value), error_answer("the call failed"));
      });
  // Each path through receive_call answers the reply, at once or later through the pending reply.
  return TRUE;
}

}  // namespace

void install_bridge(WebWindow& window, CallSink sink) {
  WebKitUserContentManager* manager = window.content_manager();
  // Registered in the bridge world, so only scripts injected into that world, not the page's own,
  // can post to it.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
  auto* ctx = new BridgeContext{&window, std::move(sink)};
  // The "::tovi" detail matches kBridgeHandler, so only that handler's messages reach on_message.
  g_signal_connect_data(
      manager, "script-message-with-reply-received::tovi", G_CALLBACK(on_message), ctx,
      [](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); }, GConnectFlags(0));
  // Injected at document start in the top frame only, so the listener is in place before page
  // scripts can dispatch tovi:invoke.
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace tovi::desktop::gtk

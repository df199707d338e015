// The web view of a window: WebView2 through its COM interfaces. Everything here is glue; what the
// view is asked and what its answers mean is decided by the window and the portable code.
#include <windows.h>
// after windows.h
#include <WebView2.h>
#include <shlwapi.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "desktop/win32/com_handler.hpp"
#include "desktop/win32/webview_host.hpp"
#include "platform/windows/system_text.hpp"

namespace tovi::desktop::win32 {

namespace {

using platform::windows::utf8_from_wide;
using platform::windows::wide_from_utf8;

std::string hresult_text(HRESULT hr) {
  return fmt::format("0x{:08x} {}", static_cast<unsigned long>(hr),
                     platform::windows::system_message(static_cast<unsigned long>(hr)));
}

// Takes a string the web view allocated.
std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = utf8_from_wide(text);
  CoTaskMemFree(text);
  return out;
}

// Shared with the COM callbacks, which may outlive the window: they see it through a weak pointer.
struct State {
  HWND parent = nullptr;
  WebViewHostCallbacks callbacks;
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  // What was asked before the view was ready, in order.
  std::vector<std::function<void()>> pending;
  RECT bounds{};
  bool visible = true;
  bool failed = false;

  void when_ready(std::function<void()> op) {
    if (view) {
      op();
    } else if (!failed) {
      pending.push_back(std::move(op));
    }
  }
  void fail(const std::string& error) {
    if (failed) return;
    failed = true;
    pending.clear();
    if (callbacks.on_failed) callbacks.on_failed(error);
  }
  // Takes the controller; false when the view cannot be reached.
  bool controller_created(HRESULT result, ICoreWebView2Controller* made, const WebViewHostOptions& options);
  void run_pending() {
    auto ops = std::move(pending);
    pending.clear();
    for (auto& op : ops) op();
  }
  void answer_request(ICoreWebView2WebResourceRequestedEventArgs* args);
};

template <typename Interface, typename... Args, typename Fn>
Interface* handler(const IID& iid, Fn fn) {
  return ComHandler<Interface, Args...>::make(iid, std::function<HRESULT(Args...)>(std::move(fn)));
}

bool State::controller_created(HRESULT result, ICoreWebView2Controller* made,
                               const WebViewHostOptions& options) {
  if (FAILED(result) || made == nullptr) {
    fail(fmt::format("cannot create the web view: {}", hresult_text(FAILED(result) ? result : E_FAIL)));
    return false;
  }
  made->AddRef();
  controller = ComRef<ICoreWebView2Controller>(made);
  if (HRESULT hr = controller->get_CoreWebView2(view.put()); FAILED(hr) || !view) {
    view = ComRef<ICoreWebView2>();
    fail(fmt::format("cannot reach the web view: {}", hresult_text(FAILED(hr) ? hr : E_FAIL)));
    return false;
  }
  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_IsZoomControlEnabled(options.zoom_hotkeys ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(options.dev_tools ? TRUE : FALSE);
  }
  controller->put_Bounds(bounds);
  controller->put_IsVisible(visible ? TRUE : FALSE);
  return true;
}

void State::answer_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri_text = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri_text))) return;
  std::string uri = take_string(uri_text);
  if (!callbacks.on_request) return;
  std::optional<WebResourceResponse> answer = callbacks.on_request(uri);
  if (!answer) return;
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer->body.data()),
                                    static_cast<UINT>(answer->body.size()));
  ComRef<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = environment->CreateWebResourceResponse(
      body, answer->status, wide_from_utf8(answer->reason).c_str(),
      wide_from_utf8(response_headers_text(*answer)).c_str(), response.put());
  if (body != nullptr) body->Release();
  if (SUCCEEDED(hr)) args->put_Response(response.get());
}

class WebView2Host final : public WebViewHost {
 public:
  explicit WebView2Host(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~WebView2Host() override {
    if (state_->controller) state_->controller->Close();
    state_->failed = true;  // late completions find nothing to do
  }

  void set_bounds(const RECT& bounds) override {
    state_->bounds = bounds;
    if (state_->controller) state_->controller->put_Bounds(bounds);
  }
  void set_visible(bool visible) override {
    state_->visible = visible;
    if (state_->controller) state_->controller->put_IsVisible(visible ? TRUE : FALSE);
  }
  void focus() override {
    if (state_->controller) state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void parent_moved() override {
    if (state_->controller) state_->controller->NotifyParentWindowPositionChanged();
  }
  void navigate(const std::string& uri) override {
    state_->when_ready([s = state_.get(), uri = wide_from_utf8(uri)] { s->view->Navigate(uri.c_str()); });
  }
  void execute_script(const std::string& script) override {
    state_->when_ready(
        [s = state_.get(), text = wide_from_utf8(script)] { s->view->ExecuteScript(text.c_str(), nullptr); });
  }
  void post_message(const std::string& text) override {
    state_->when_ready(
        [s = state_.get(), wide = wide_from_utf8(text)] { s->view->PostWebMessageAsString(wide.c_str()); });
  }
  void add_document_script(const std::string& script) override {
    state_->when_ready([s = state_.get(), text = wide_from_utf8(script)] {
      s->view->AddScriptToExecuteOnDocumentCreated(text.c_str(), nullptr);
    });
  }
  void disable_context_menu() override {
    state_->when_ready([s = state_.get()] {
      ComRef<ICoreWebView2Settings> settings;
      if (SUCCEEDED(s->view->get_Settings(settings.put())) && settings)
        settings->put_AreDefaultContextMenusEnabled(FALSE);
    });
  }

 private:
  std::shared_ptr<State> state_;
};

void attach_handlers(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  ICoreWebView2* view = state->view.get();
  EventRegistrationToken token{};

  view->AddWebResourceRequestedFilter(wide_from_utf8(kWebViewRequestFilter).c_str(),
                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto* on_request = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (auto s = weak.lock()) s->answer_request(args);
        return S_OK;
      });
  view->add_WebResourceRequested(on_request, &token);
  on_request->Release();

  auto* on_message = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto s = weak.lock();
        if (!s || !s->callbacks.on_message) return S_OK;
        LPWSTR source = nullptr;
        LPWSTR text = nullptr;
        if (FAILED(args->get_Source(&source))) return S_OK;
        std::string source_uri = take_string(source);
        // Anything but a string is not a call of the bridge.
        if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
        // This event hears the top-level document only; frames post to their own frame object.
        s->callbacks.on_message(source_uri, true, take_string(text));
        return S_OK;
      });
  view->add_WebMessageReceived(on_message, &token);
  on_message->Release();

  auto* on_content =
      handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            if (auto s = weak.lock(); s && s->callbacks.on_document_started)
              s->callbacks.on_document_started();
            return S_OK;
          });
  view->add_ContentLoading(on_content, &token);
  on_content->Release();

  auto* on_close = handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
      IID_ICoreWebView2WindowCloseRequestedEventHandler, [weak](ICoreWebView2*, IUnknown*) {
        if (auto s = weak.lock(); s && s->callbacks.on_close_requested) s->callbacks.on_close_requested();
        return S_OK;
      });
  view->add_WindowCloseRequested(on_close, &token);
  on_close->Release();

  // No second browser window: outward links go to the system through the link opener.
  auto* on_new_window = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        return S_OK;
      });
  view->add_NewWindowRequested(on_new_window, &token);
  on_new_window->Release();
}

}  // namespace

Expected<std::unique_ptr<WebViewHost>, std::string> create_webview_host(HWND parent,
                                                                        const WebViewHostOptions& options,
                                                                        WebViewHostCallbacks callbacks) {
  auto state = std::make_shared<State>();
  state->parent = parent;
  state->callbacks = std::move(callbacks);
  GetClientRect(parent, &state->bounds);
  std::weak_ptr<State> weak = state;

  auto* on_environment =
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [weak, options](HRESULT result, ICoreWebView2Environment* environment) {
            auto s = weak.lock();
            if (!s || s->failed) return S_OK;
            if (FAILED(result) || environment == nullptr) {
              s->fail(fmt::format("cannot start the WebView2 runtime: {}",
                                  hresult_text(FAILED(result) ? result : E_FAIL)));
              return S_OK;
            }
            environment->AddRef();
            s->environment = ComRef<ICoreWebView2Environment>(environment);
            auto* on_controller = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                          ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [weak, options](HRESULT result, ICoreWebView2Controller* controller) {
                  auto s = weak.lock();
                  if (!s || s->failed) return S_OK;
                  if (!s->controller_created(result, controller, options)) return S_OK;
                  // The handlers and the request filter first: the pending navigation needs them.
                  attach_handlers(s);
                  s->run_pending();
                  return S_OK;
                });
            HRESULT hr = environment->CreateCoreWebView2Controller(s->parent, on_controller);
            on_controller->Release();
            if (FAILED(hr)) s->fail(fmt::format("cannot create the web view: {}", hresult_text(hr)));
            return S_OK;
          });
  // No fixed runtime folder: the WebView2 runtime installed on the system.
  HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, options.user_data_folder.c_str(), nullptr,
                                                        on_environment);
  on_environment->Release();
  if (FAILED(hr)) {
    state->failed = true;
    return unexpected(fmt::format("no WebView2 runtime could be started: {}", hresult_text(hr)));
  }
  return std::unique_ptr<WebViewHost>(std::make_unique<WebView2Host>(std::move(state)));
}

}  // namespace tovi::desktop::win32

// The web view of a window: WebView2 through its COM interfaces. Everything here is glue; what the
// view is asked and what its answers mean is decided by the window and the portable code.
#include <windows.h>
// after windows.h
#include <WebView2.h>
#include <shlwapi.h>

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <type_traits>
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
  WebViewHostOptions options;
  WebViewHostCallbacks callbacks;
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  // What was asked before the view was ready, in order.
  std::vector<std::function<void()>> pending;
  // What every view of the window needs before its first document (scripts, settings): applied
  // again to a view that replaces one whose browser process died.
  std::vector<std::function<void()>> setup;
  // The page the window shows; loaded again after a process failure.
  std::wstring start_uri;
  RECT bounds{};
  bool visible = true;
  bool failed = false;

  // Nothing is asked of a view once setup has failed: the page must not run on in it.
  void when_ready(std::function<void()> op) {
    if (failed) return;
    if (view) {
      op();
    } else {
      pending.push_back(std::move(op));
    }
  }
  void for_every_view(std::function<void()> op) {
    if (failed) return;
    setup.push_back(op);
    when_ready(std::move(op));
  }
  // True while the top document is of the local origin: only it hears the core.
  bool local_document_on_top() {
    LPWSTR source = nullptr;
    if (!view || FAILED(view->get_Source(&source))) return false;
    return is_local_origin_uri(take_string(source), kHttpLocalOrigin);
  }
  // The view is given up: closed, so that the runtime raises nothing more and serves nothing, and
  // dropped, so that later calls find none.
  void fail(const std::string& error) {
    if (failed) return;
    failed = true;
    pending.clear();
    setup.clear();
    if (controller) controller->Close();
    view = ComRef<ICoreWebView2>();
    controller = ComRef<ICoreWebView2Controller>();
    environment = ComRef<ICoreWebView2Environment>();
    if (callbacks.on_failed) callbacks.on_failed(error);
  }
  // Takes the controller; false when the view cannot be reached.
  bool controller_created(HRESULT result, ICoreWebView2Controller* made);
  void run_pending() {
    auto ops = std::move(pending);
    pending.clear();
    for (auto& op : ops) {
      if (failed) return;
      op();
    }
  }
  void answer_request(ICoreWebView2WebResourceRequestedEventArgs* args);
};

// `name` says in the log which handler met an exception; `on_throw` answers then, where carrying on
// would not be safe.
template <typename Interface, typename... Args, typename Fn>
Interface* handler(const IID& iid, const char* name, Fn fn,
                   std::type_identity_t<std::function<HRESULT(Args...)>> on_throw = {}) {
  return ComHandler<Interface, Args...>::make(iid, name, std::function<HRESULT(Args...)>(std::move(fn)),
                                              std::move(on_throw));
}

bool State::controller_created(HRESULT result, ICoreWebView2Controller* made) {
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
  // Whatever is dragged onto the window never replaces the page.
  ComRef<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller4,
                                           reinterpret_cast<void**>(controller4.put()))) &&
      controller4)
    controller4->put_AllowExternalDrop(FALSE);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(visible ? TRUE : FALSE);
  return true;
}

// Every request of the local origin gets an answer from us: one left unanswered would go to the
// network, where *.localhost is this machine and any local server would be served as the page.
void State::answer_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  WebResourceResponse answer{500, "Internal Server Error", {}, {}};
  ComRef<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri_text = nullptr;
  if (SUCCEEDED(args->get_Request(request.put())) && request && SUCCEEDED(request->get_Uri(&uri_text))) {
    std::string uri = take_string(uri_text);
    std::optional<WebResourceResponse> served;
    if (callbacks.on_request) served = callbacks.on_request(uri);
    answer = served ? std::move(*served) : WebResourceResponse{404, "Not Found", {}, {}};
  }
  auto respond = [&](const WebResourceResponse& a) {
    IStream* body =
        SHCreateMemStream(reinterpret_cast<const BYTE*>(a.body.data()), static_cast<UINT>(a.body.size()));
    ComRef<ICoreWebView2WebResourceResponse> response;
    HRESULT hr = environment->CreateWebResourceResponse(body, a.status, wide_from_utf8(a.reason).c_str(),
                                                        wide_from_utf8(response_headers_text(a)).c_str(),
                                                        response.put());
    if (body != nullptr) body->Release();
    return SUCCEEDED(hr) && response && SUCCEEDED(args->put_Response(response.get()));
  };
  if (respond(answer)) return;
  if (answer.status != 500 && respond(WebResourceResponse{500, "Internal Server Error", {}, {}})) return;
  // Nothing could be answered: the request must not go on to the network.
  fail("cannot answer a request of the page");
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
    state_->start_uri = wide_from_utf8(uri);
    state_->when_ready([s = state_.get(), uri = state_->start_uri] { s->view->Navigate(uri.c_str()); });
  }
  void execute_script(const std::string& script) override {
    state_->when_ready([s = state_.get(), text = wide_from_utf8(script)] {
      if (s->local_document_on_top()) s->view->ExecuteScript(text.c_str(), nullptr);
    });
  }
  void post_message(const std::string& text) override {
    state_->when_ready([s = state_.get(), wide = wide_from_utf8(text)] {
      if (s->local_document_on_top()) s->view->PostWebMessageAsString(wide.c_str());
    });
  }
  // The bridge and the page's guards are among these: a view without one of them is not the client's.
  void add_document_script(const std::string& script) override {
    state_->for_every_view([s = state_.get(), text = wide_from_utf8(script)] {
      if (HRESULT hr = s->view->AddScriptToExecuteOnDocumentCreated(text.c_str(), nullptr); FAILED(hr))
        s->fail(fmt::format("cannot add a script to the web view's documents: {}", hresult_text(hr)));
    });
  }
  void disable_context_menu() override {
    state_->for_every_view([s = state_.get()] {
      ComRef<ICoreWebView2Settings> settings;
      if (SUCCEEDED(s->view->get_Settings(settings.put())) && settings)
        settings->put_AreDefaultContextMenusEnabled(FALSE);
    });
  }

 private:
  std::shared_ptr<State> state_;
};

NavigationCause navigation_cause(ICoreWebView2NavigationStartingEventArgs* args, bool user_initiated) {
  ComRef<ICoreWebView2NavigationStartingEventArgs3> args3;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                     reinterpret_cast<void**>(args3.put()))) &&
      args3)
    args3->get_NavigationKind(&kind);
  if (kind == COREWEBVIEW2_NAVIGATION_KIND_RELOAD) return NavigationCause::Reload;
  if (kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) return NavigationCause::BackForward;
  BOOL redirected = FALSE;
  args->get_IsRedirected(&redirected);
  if (!user_initiated || redirected) return NavigationCause::Other;
  // WebView2 tells a clicked link from a submitted form only by the body the form sends.
  ComRef<ICoreWebView2HttpRequestHeaders> headers;
  BOOL has_body = FALSE;
  if (SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers)
    headers->Contains(L"Content-Type", &has_body);
  return has_body ? NavigationCause::FormSubmit : NavigationCause::LinkClick;
}

HRESULT on_navigation_starting(const std::weak_ptr<State>& weak,
                               ICoreWebView2NavigationStartingEventArgs* args, FrameKind frame) {
  auto s = weak.lock();
  LPWSTR uri_text = nullptr;
  BOOL user = FALSE;
  if (!s || FAILED(args->get_Uri(&uri_text))) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  std::string uri = take_string(uri_text);
  args->get_IsUserInitiated(&user);
  NavigationRequest request;
  request.uri = uri;
  request.frame = frame;
  request.user_gesture = user != FALSE;
  request.cause = navigation_cause(args, request.user_gesture);
  if (!s->callbacks.on_navigation || !s->callbacks.on_navigation(request)) args->put_Cancel(TRUE);
  return S_OK;
}

std::string_view process_failure_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return "browser process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "render process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "render process unresponsive";
    default:
      return "";
  }
}

void start_environment(const std::shared_ptr<State>& state);

void on_process_failed(const std::shared_ptr<State>& s, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Frames, the GPU and helper processes are brought back by the runtime itself.
  std::string_view why = process_failure_name(kind);
  if (why.empty()) return;
  if (!s->callbacks.on_process_failed || !s->callbacks.on_process_failed(std::string(why))) return;
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    s->view->Navigate(s->start_uri.c_str());
    return;
  }
  // The whole runtime went: a new environment and controller for the same window.
  if (s->controller) s->controller->Close();
  s->view = ComRef<ICoreWebView2>();
  s->controller = ComRef<ICoreWebView2Controller>();
  s->environment = ComRef<ICoreWebView2Environment>();
  s->pending = s->setup;
  s->pending.push_back([raw = s.get()] { raw->view->Navigate(raw->start_uri.c_str()); });
  start_environment(s);
}

// Registers the view's event handlers; false (and the view failed) when one is refused.
bool attach_handlers(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  ICoreWebView2* view = state->view.get();
  EventRegistrationToken token{};
  auto check = [&](HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return true;
    state->fail(fmt::format("cannot register the web view's {}: {}", what, hresult_text(hr)));
    return false;
  };

  if (!check(view->AddWebResourceRequestedFilter(wide_from_utf8(kWebViewRequestFilter).c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
             "request filter"))
    return false;
  auto* on_request = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler, "the web view's request handler",
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (auto s = weak.lock(); s && !s->failed) s->answer_request(args);
        return S_OK;
      },
      // A request left unanswered would go on to the network.
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {
        if (auto s = weak.lock()) s->fail("cannot answer a request of the page");
        return S_OK;
      });
  HRESULT hr = view->add_WebResourceRequested(on_request, &token);
  on_request->Release();
  if (!check(hr, "request handler")) return false;

  auto* on_message = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
      IID_ICoreWebView2WebMessageReceivedEventHandler, "the web view's message handler",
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
  hr = view->add_WebMessageReceived(on_message, &token);
  on_message->Release();
  if (!check(hr, "message handler")) return false;

  auto* on_content =
      handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
          IID_ICoreWebView2ContentLoadingEventHandler, "the web view's content-loading handler",
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            if (auto s = weak.lock(); s && s->callbacks.on_document_started)
              s->callbacks.on_document_started();
            return S_OK;
          });
  hr = view->add_ContentLoading(on_content, &token);
  on_content->Release();
  if (!check(hr, "content-loading handler")) return false;

  auto* on_close = handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
      IID_ICoreWebView2WindowCloseRequestedEventHandler, "the web view's close handler",
      [weak](ICoreWebView2*, IUnknown*) {
        if (auto s = weak.lock(); s && s->callbacks.on_close_requested) s->callbacks.on_close_requested();
        return S_OK;
      });
  hr = view->add_WindowCloseRequested(on_close, &token);
  on_close->Release();
  if (!check(hr, "close handler")) return false;

  for (FrameKind frame : {FrameKind::Top, FrameKind::Child}) {
    auto* on_navigation = handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler, "the web view's navigation handler",
        [weak, frame](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          return on_navigation_starting(weak, args, frame);
        },
        // Undecided is refused.
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          args->put_Cancel(TRUE);
          return S_OK;
        });
    hr = frame == FrameKind::Top ? view->add_NavigationStarting(on_navigation, &token)
                                 : view->add_FrameNavigationStarting(on_navigation, &token);
    on_navigation->Release();
    if (!check(hr, "navigation handler")) return false;
  }

  // No second browser window: a clicked outward link goes to the system, the rest nowhere.
  auto* on_new_window = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler, "the web view's new-window handler",
      [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        auto s = weak.lock();
        LPWSTR uri_text = nullptr;
        BOOL user = FALSE;
        if (!s || !s->callbacks.on_navigation || FAILED(args->get_Uri(&uri_text))) return S_OK;
        std::string uri = take_string(uri_text);
        args->get_IsUserInitiated(&user);
        NavigationRequest request;
        request.uri = uri;
        request.new_window = true;
        request.user_gesture = user != FALSE;
        request.cause = request.user_gesture ? NavigationCause::LinkClick : NavigationCause::Other;
        s->callbacks.on_navigation(request);
        return S_OK;
      },
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        return S_OK;
      });
  hr = view->add_NewWindowRequested(on_new_window, &token);
  on_new_window->Release();
  if (!check(hr, "new-window handler")) return false;

  auto* on_failure =
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler, "the web view's process-failure handler",
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (auto s = weak.lock(); s && !s->failed && SUCCEEDED(args->get_ProcessFailedKind(&kind)))
              on_process_failed(s, kind);
            return S_OK;
          },
          // A view left half replaced would show nothing, for good.
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
            if (auto s = weak.lock())
              s->fail("cannot bring the page back after a process of the web view ended");
            return S_OK;
          });
  hr = view->add_ProcessFailed(on_failure, &token);
  on_failure->Release();
  return check(hr, "process-failure handler");
}

void start_environment(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  auto* on_environment =
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          "the web view's environment handler",
          [weak](HRESULT result, ICoreWebView2Environment* environment) {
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
                "the web view's controller handler",
                [weak](HRESULT result, ICoreWebView2Controller* controller) {
                  auto s = weak.lock();
                  if (!s || s->failed) return S_OK;
                  if (!s->controller_created(result, controller)) return S_OK;
                  // The handlers and the request filter first: the pending navigation needs them.
                  if (!attach_handlers(s)) return S_OK;
                  s->run_pending();
                  return S_OK;
                },
                [weak](HRESULT, ICoreWebView2Controller*) {
                  if (auto s = weak.lock()) s->fail("cannot set up the web view");
                  return S_OK;
                });
            HRESULT hr = environment->CreateCoreWebView2Controller(s->parent, on_controller);
            on_controller->Release();
            if (FAILED(hr)) s->fail(fmt::format("cannot create the web view: {}", hresult_text(hr)));
            return S_OK;
          },
          [weak](HRESULT, ICoreWebView2Environment*) {
            if (auto s = weak.lock()) s->fail("cannot start the WebView2 runtime");
            return S_OK;
          });
  // No fixed runtime folder: the WebView2 runtime installed on the system.
  HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, state->options.user_data_folder.c_str(),
                                                        nullptr, on_environment);
  on_environment->Release();
  if (FAILED(hr)) state->fail(fmt::format("no WebView2 runtime could be started: {}", hresult_text(hr)));
}

}  // namespace

Expected<std::unique_ptr<WebViewHost>, std::string> create_webview_host(HWND parent,
                                                                        const WebViewHostOptions& options,
                                                                        WebViewHostCallbacks callbacks) {
  auto state = std::make_shared<State>();
  state->parent = parent;
  state->options = options;
  GetClientRect(parent, &state->bounds);
  // The first start's failure is the caller's to report; later ones go to on_failed.
  std::string first_error;
  state->callbacks.on_failed = [&first_error](const std::string& error) { first_error = error; };
  start_environment(state);
  if (state->failed) return unexpected(std::move(first_error));
  state->callbacks = std::move(callbacks);
  return std::unique_ptr<WebViewHost>(std::make_unique<WebView2Host>(std::move(state)));
}

}  // namespace tovi::desktop::win32

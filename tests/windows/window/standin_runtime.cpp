// A stand-in for the WebView2 runtime at the loader's boundary: built as WebView2Loader.dll and put
// beside a copy of tovi.exe, it is what the program's own glue talks to under Wine, which has no
// runtime. Its environment, controller, view, settings and event objects implement the SDK's
// interfaces, write every call to a log, count their references, and raise the events a test asks
// for. The environment names the files:
//   TOVI_WEBVIEW2_LOG      the log, one line per call or event (texts escaped: \\ \n \r \t);
//                          response bodies go beside it as LOG.bodyN
//   TOVI_WEBVIEW2_CONTROL  commands, one line each, fields separated by tabs, read as they are
//                          appended; after the Nth the log says "done N":
//     request URI [CONTEXT]            a request of the document (CONTEXT a number, 0 all)
//     message SOURCE TOP TEXT          a web message posted as a string (TOP 1: the top document)
//     message-json SOURCE TOP JSON     one posted as any other value
//     navigate URI USER [KIND]         a navigation the page starts (KIND link, form, reload,
//                                      back; USER 1: with a user gesture)
//     frame-navigate URI USER          one of a child frame
//     new-window URI USER              window.open or a link with a target
//     drop URI                         a link dragged from outside onto the view
//     close-request                    window.close()
//     document URI                     a document on top that the client was not asked about
//     process-failed KIND              browser-process-exited, render-process-exited, ...
//     fail METHOD [COUNT]              the next COUNT calls (default 1) of METHOD fail
//   TOVI_WEBVIEW2_FAIL     methods that fail from the start, comma-separated
#include <windows.h>
// after windows.h
#include <WebView2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/win32/com_handler.hpp"

using tovi::desktop::win32::ComRef;

namespace {

// --- texts and the log -----------------------------------------------------------------------------

std::string narrow(const wchar_t* text) {
  // A null argument is logged as "(null)", so the log shows a missing text apart from an empty
  // one.
  if (text == nullptr) return "(null)";
  // Measured with -1, so the count includes the NUL. The string is sized one less and filled only
  // when there is more than the NUL: L"ab" measures 3 and gives two bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Converts exactly text.size() bytes with no terminator, so the count has no NUL to drop. Empty
// input stays empty.
std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Strings handed to the client are allocated with CoTaskMemAlloc, the allocator that
// out-parameters of COM interfaces are freed with. The NUL is copied too. If allocation fails the
// result is null and nothing is copied.
LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// Keeps each log entry on one line. A backslash doubles, and a line feed, carriage return or tab
// becomes a two-character escape, so a tab is logged as a backslash followed by t. All other
// bytes, UTF-8 sequences included, pass unchanged.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A missing variable returns 0, and one of 1024 bytes or more returns the size it needs, which is
// not below the buffer. Both read as unset.
std::string env(const char* name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// Serialises log appends from the main thread and the control reader thread.
std::mutex log_mutex;

// The file is opened and closed on each write, so a reader sees every line at once. Sharing read
// and write lets a test read the log while it grows. FILE_APPEND_DATA with OPEN_ALWAYS appends,
// while GENERIC_WRITE with CREATE_ALWAYS truncates. A file that cannot be opened is skipped
// silently.
void write_file(const std::string& path, const std::string& bytes, bool append) {
  HANDLE file = CreateFileW(widen(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The path is read once, on first use. Without TOVI_WEBVIEW2_LOG nothing is logged.
void log(const std::string& line) {
  static const std::string path = env("TOVI_WEBVIEW2_LOG");
  if (path.empty()) return;
  std::lock_guard lock(log_mutex);
  write_file(path, line + "\n", true);
}

// --- failures a test asks for ----------------------------------------------------------------------

std::mutex failure_mutex;
std::map<std::string, int> failures;  // method -> calls left to fail (-1: every one)

// Replaces any earlier plan for the method, including a permanent one from TOVI_WEBVIEW2_FAIL, so
// a count of 0 cancels the failures.
void plan_failure(const std::string& method, int count) {
  std::lock_guard lock(failure_mutex);
  failures[method] = count;
}

// E_FAIL when the method is to fail this time.
bool fails(const std::string& method) {
  std::lock_guard lock(failure_mutex);
  // The environment list is parsed once, at the first check, under the same lock.
  // "Navigate,,get_Source" plans Navigate and get_Source to fail on every call and skips the empty
  // piece. The parse happens at the first check, not at load, so it overwrites a command's earlier
  // plan for any method it lists.
  static bool planned = [] {
    std::string list = env("TOVI_WEBVIEW2_FAIL");
    for (std::size_t start = 0; start < list.size();) {
      // find gives npos after the last comma, and min clamps it to the size. The last piece is
      // then taken and start moves past the end, ending the loop.
      std::size_t comma = std::min(list.find(',', start), list.size());
      if (comma > start) failures[list.substr(start, comma - start)] = -1;
      start = comma + 1;
    }
    return true;
  }();
  (void)planned;
  auto it = failures.find(method);
  // Only positive counts go down. -1 never changes, so it fails every call, and a count that
  // reaches 0 stops failing.
  if (it == failures.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

// Placed first in a method: the call is logged as failed and E_FAIL is returned before any
// out-parameter is written.
#define FAIL_IF_ASKED(name)                \
  if (fails(name)) {                       \
    log(std::string(name) + " => failed"); \
    return E_FAIL;                         \
  }

// --- objects and their references -------------------------------------------------------------------

std::mutex objects_mutex;
// Per-kind counters giving names such as "View#1" and "View#2". They never reset, so each name is
// unique within the process.
std::map<std::string, int> next_number;
// Each live object with its name and a pointer to its reference count, read at unload to report
// what the client still holds.
std::map<const void*, std::pair<std::string, const std::atomic<ULONG>*>> alive;

// The IID in braced GUID form, for the log.
std::string iid_text(REFIID iid) {
  wchar_t text[64] = {};
  StringFromGUID2(iid, text, 64);
  return narrow(text);
}

// One COM object of the stand-in: every interface it answers is Interface or one of its bases.
template <typename Interface>
class Object : public Interface {
 public:
  // The object registers under the lock when constructed. refs_ starts at 1, so the creator owns
  // one reference, and a ComRef built straight from `new` adopts it without an AddRef.
  Object(const char* kind, std::vector<IID> iids) : iids_(std::move(iids)) {
    std::lock_guard lock(objects_mutex);
    name_ = std::string(kind) + "#" + std::to_string(++next_number[kind]);
    alive[this] = {name_, &refs_};
  }
  // Removing under the lock keeps the unload report from reading a counter that has been freed.
  virtual ~Object() {
    std::lock_guard lock(objects_mutex);
    alive.erase(this);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Answers IUnknown and the listed IIDs, all with the same Interface pointer. That holds because
  // each listed IID is Interface or a base that starts at the same address. An unknown IID is
  // logged, so a test can see what the client asked for.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID& iid : iids_) known = known || IsEqualIID(riid, iid);
    if (!known) {
      *out = nullptr;
      log(name_ + ".QueryInterface " + iid_text(riid) + " => E_NOINTERFACE");
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is taken before a possible self-delete, so no member is read after the object is
  // freed.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  const std::string& name() const { return name_; }

 protected:
  void call(const std::string& what) const { log(name_ + "." + what); }
  HRESULT unimplemented(const char* method) const {
    log(name_ + "." + method + " => E_NOTIMPL");
    return E_NOTIMPL;
  }

 private:
  std::vector<IID> iids_;
  std::string name_;
  std::atomic<ULONG> refs_{1};
};

// What the runtime does not need to do for the client: logged, and refused.
#define UNUSED_METHOD(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return unimplemented(#name); }
// An event the client may listen to but this stand-in never raises.
#define SILENT_EVENT(name, Handler)                                                                \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    return silent_.add(#name, handler, token);                                                     \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {                 \
    return silent_.remove(token);                                                                  \
  }

// A property read that cannot fail.
#define GETTER(name, Type, value)                      \
  HRESULT STDMETHODCALLTYPE name(Type* out) override { \
    *out = (value);                                    \
    return S_OK;                                       \
  }

// Adds a reference and hands it to a ComRef that adopts it. This is for keeping an object the
// caller did not create. Null stays an empty ComRef.
template <typename T>
ComRef<T> hold(T* p) {
  if (p != nullptr) p->AddRef();
  return ComRef<T>(p);
}

// The handlers registered for events, each held with a reference until removed or closed.
class Registrations {
 public:
  // A null handler or token is refused. A planned failure of "add_NAME" also refuses the
  // registration. Otherwise the handler gains a reference and gets a token from one counter shared
  // by every Registrations, so tokens never repeat across objects.
  template <typename Handler>
  HRESULT add(const std::string& event, Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    if (fails("add_" + event)) {
      log("add_" + event + " => failed");
      return E_FAIL;
    }
    handler->AddRef();
    token->value = ++next_token_;
    entries_.push_back({event, token->value, handler});
    log("add_" + event + " token=" + std::to_string(token->value));
    return S_OK;
  }
  // An unknown token, such as one already removed or dropped by clear, is logged and still gives
  // S_OK. The entry is erased before its handler is released.
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->token == token.value) {
        IUnknown* handler = it->handler;
        log("remove_" + it->event + " token=" + std::to_string(token.value));
        entries_.erase(it);
        handler->Release();
        return S_OK;
      }
    }
    log("remove token=" + std::to_string(token.value) + " => unknown");
    return S_OK;
  }
  // Invokes each handler of the event with `invoke`; the list may change meanwhile.
  template <typename Handler>
  int raise(const std::string& event, const std::function<void(Handler*)>& invoke) {
    // Matching handlers are collected and held first. A handler that removes itself or others
    // while it runs is still called safely and is not freed mid-call. One added during the raise
    // is not called this time.
    std::vector<ComRef<IUnknown>> targets;
    for (auto& e : entries_)
      if (e.event == event) targets.push_back(hold(e.handler));
    for (auto& t : targets) invoke(static_cast<Handler*>(t.get()));
    // The number of handlers called, which the log reports as handlers=N.
    return static_cast<int>(targets.size());
  }
  // The list is moved out before any Release, so a handler's destructor that calls remove finds an
  // empty list.
  void clear() {
    auto entries = std::move(entries_);
    entries_.clear();
    for (auto& e : entries) e.handler->Release();
  }
  ~Registrations() { clear(); }

 private:
  struct Entry {
    std::string event;
    INT64 token;
    IUnknown* handler;
  };
  std::vector<Entry> entries_;
  // Shared by all instances, so tokens start at 1 and are unique process-wide.
  static inline INT64 next_token_ = 0;
};

// --- the main thread: what the runtime posts back, and the test's commands ----------------------------

constexpr UINT kRun = WM_APP + 7;
// The message-only window that posted tasks go to. It stays null until the first environment is
// created.
HWND main_window = nullptr;

// Runs a task from post(). The lparam is a heap std::function, and the unique_ptr deletes it once
// the task has run.
LRESULT CALLBACK main_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// As the runtime does, completions and events come later, from the thread's message loop.
void post(std::function<void()> task) {
  // Copied to the heap because the message carries only a pointer. If posting fails, the copy is
  // freed at once and the task is dropped.
  auto* copy = new std::function<void()>(std::move(task));
  if (!PostMessageW(main_window, kRun, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void run_command(int number, const std::vector<std::string>& fields);

// Reads the control file as it grows and hands each whole line to the main thread.
void read_commands(std::string path) {
  // Holds bytes read but not yet ended by a line feed.
  std::string pending;
  // Bytes already consumed. Each round reopens the file and seeks here, so only what was appended
  // since is read.
  LONGLONG offset = 0;
  int number = 0;
  for (;;) {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file is retried next round, so the test may create it after the view starts.
    if (file != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER at;
      at.QuadPart = offset;
      SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        offset += got;
      }
      CloseHandle(file);
    }
    // Only complete lines are taken. A partial last line stays in pending until its line feed
    // arrives.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // CRLF line endings are accepted.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      // Splits on every tab and keeps empty fields: "message\tx\t1\t" gives four fields, the last
      // one empty.
      for (std::size_t start = 0;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      // Every line gets a number, fail lines and empty lines included, so "done N" always refers
      // to the Nth line of the file.
      int n = ++number;
      // A failure asked for is in place at once, before anything the test does next.
      if (fields[0] == "fail" && fields.size() >= 2) {
        // The count defaults to 1, and -1 makes every later call fail.
        plan_failure(fields[1], fields.size() >= 3 ? std::stoi(fields[2]) : 1);
        log("done " + std::to_string(n));
        continue;
      }
      // Every other command runs on the main thread, in file order, with the view's objects.
      post([n, fields] { run_command(n, fields); });
    }
    // Polls for appended commands every 20 ms, for the life of the process.
    Sleep(20);
  }
}

// Runs once, on the thread that creates the first environment. The message-only window belongs to
// that thread, so every posted completion and event runs from its message loop, as the runtime's
// would. The control reader starts only when TOVI_WEBVIEW2_CONTROL is set.
void start_main_thread() {
  if (main_window != nullptr) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = main_window_proc;
  // This DLL's own module handle, found by the name it is built under.
  wc.hInstance = GetModuleHandleW(L"WebView2Loader.dll");
  wc.lpszClassName = L"tovi-webview2-standin";
  RegisterClassExW(&wc);
  main_window =
      CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  std::string control = env("TOVI_WEBVIEW2_CONTROL");
  if (!control.empty()) std::thread(read_commands, control).detach();
}

// --- event arguments --------------------------------------------------------------------------------

bool wildcard_match(const wchar_t* pattern, const wchar_t* text) {
  if (*pattern == L'\0') return *text == L'\0';
  if (*pattern == L'*')
    return wildcard_match(pattern + 1, text) || (*text != L'\0' && wildcard_match(pattern, text + 1));
  return *text != L'\0' && (*pattern == *text) && wildcard_match(pattern + 1, text + 1);
}

// A fixed header map answered by GetHeader and Contains. Lookups are exact, so "content-type" does
// not find "Content-Type".
class Headers final : public Object<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit Headers(std::map<std::wstring, std::wstring> values)
      : Object("RequestHeaders", {IID_ICoreWebView2HttpRequestHeaders}), values_(std::move(values)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    call("GetHeader " + narrow(name));
    auto it = values_.find(name);
    // A missing header gives ERROR_NOT_FOUND as an HRESULT, with the out-parameter untouched.
    if (it == values_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_string(it->second);
    return S_OK;
  }
  UNUSED_METHOD(GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = values_.count(name) != 0 ? TRUE : FALSE;
    call("Contains " + narrow(name) + " => " + (*contains ? "TRUE" : "FALSE"));
    return S_OK;
  }
  UNUSED_METHOD(SetHeader, LPCWSTR, LPCWSTR)
  UNUSED_METHOD(RemoveHeader, LPCWSTR)
  UNUSED_METHOD(GetIterator, ICoreWebView2HttpHeadersCollectionIterator**)

 private:
  std::map<std::wstring, std::wstring> values_;
};

// A request as the document makes it: the URI given, method GET, no body and no headers.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri)
      : Object("Request", {IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    FAIL_IF_ASKED("get_Uri")
    *uri = co_string(uri_);
    return S_OK;
  }
  UNUSED_METHOD(put_Uri, LPCWSTR)
  GETTER(get_Method, LPWSTR, co_string(L"GET"))
  UNUSED_METHOD(put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  UNUSED_METHOD(put_Content, IStream*)
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new Headers({});
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  // The stream gets a reference of its own. Status, reason and header text are stored as given for
  // describe.
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object("Response", {IID_ICoreWebView2WebResourceResponse}),
        content_(hold(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  // hold adds a reference that its temporary ComRef gives back at the end of the statement. The
  // explicit AddRef is the one the caller owns, and a null stream stays null.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = hold(content_.get()).get();
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }
  UNUSED_METHOD(put_Content, IStream*)
  UNUSED_METHOD(get_Headers, ICoreWebView2HttpResponseHeaders**)
  GETTER(get_StatusCode, int, status_)
  UNUSED_METHOD(put_StatusCode, int)
  GETTER(get_ReasonPhrase, LPWSTR, co_string(reason_))
  UNUSED_METHOD(put_ReasonPhrase, LPCWSTR)

  // What the page would get: "STATUS REASON headers=... bytes=N", the body into `body_path`.
  std::string describe(const std::string& body_path) const {
    // Rewinds and reads the whole stream, leaving its position at the end. A 10-byte body with
    // reason "OK" gives "200 OK headers=… bytes=10".
    std::string body;
    if (content_) {
      LARGE_INTEGER zero{};
      content_->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    // The body file is written only when a log path exists.
    if (!body_path.empty()) write_file(body_path, body, false);
    return std::to_string(status_) + " " + escape(narrow(reason_.c_str())) +
           " headers=" + escape(narrow(headers_.c_str())) + " bytes=" + std::to_string(body.size());
  }

 private:
  ComRef<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // A fresh Request is made per event and owned through request_.
  ResourceRequestedArgs(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object("WebResourceRequestedArgs", {IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(new Request(uri)),
        context_(context) {}
  // The same pattern as Response::get_Content: the temporary's reference is returned at once, and
  // the AddRef leaves one for the caller.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    FAIL_IF_ASKED("get_Request")
    *request = hold(request_.get()).get();
    (*request)->AddRef();
    return S_OK;
  }
  // Null until the client puts a response.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response != nullptr) (*response)->AddRef();
    return S_OK;
  }
  // Replaces any earlier response, which the ComRef releases.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    FAIL_IF_ASKED("put_Response")
    response_ = hold(response);
    return S_OK;
  }
  UNUSED_METHOD(GetDeferral, ICoreWebView2Deferral**)
  GETTER(get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, context_)
  // Only responses this stand-in made can be read back.
  Response* response() const { return static_cast<Response*>(response_.get()); }

 private:
  ComRef<ICoreWebView2WebResourceRequest> request_;
  ComRef<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text, bool is_string)
      : Object("WebMessageReceivedArgs", {IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        text_(std::move(text)),
        is_string_(is_string) {}
  GETTER(get_Source, LPWSTR, co_string(source_))
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    // The JSON form of a string message quotes it, escaping only the quote and the backslash: a"b
    // becomes "a\"b". Any other character, control characters included, is copied unchanged.
    if (is_string_) {
      std::wstring quoted = L"\"";
      for (wchar_t c : text_) quoted += (c == L'"' || c == L'\\') ? std::wstring{L'\\', c} : std::wstring{c};
      *value = co_string(quoted + L"\"");
    } else {
      *value = co_string(text_);
    }
    return S_OK;
  }
  // Only a message posted as a string has a string form. A JSON message gives E_INVALIDARG and a
  // null out-parameter.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!is_string_) {
      *value = nullptr;
      return E_INVALIDARG;
    }
    *value = co_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
  bool is_string_;
};

// What one navigation carries. id is assigned by View::navigate when it starts.
struct Navigation {
  std::wstring uri;
  bool user = false;
  bool redirected = false;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  std::map<std::wstring, std::wstring> headers;
  UINT64 id = 0;
};

// Answers interface versions 1 to 3, each through the same object.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs3> {
 public:
  explicit NavigationArgs(Navigation navigation)
      : Object("NavigationStartingArgs",
               {IID_ICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs2,
                IID_ICoreWebView2NavigationStartingEventArgs3}),
        navigation_(std::move(navigation)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    FAIL_IF_ASKED("NavigationStarting.get_Uri")
    *uri = co_string(navigation_.uri);
    return S_OK;
  }
  GETTER(get_IsUserInitiated, BOOL, navigation_.user ? TRUE : FALSE)
  GETTER(get_IsRedirected, BOOL, navigation_.redirected ? TRUE : FALSE)
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new Headers(navigation_.headers);
    return S_OK;
  }
  // cancel_ starts false. navigate reads it through cancelled() after every handler has run, so
  // the last put_Cancel wins.
  GETTER(get_Cancel, BOOL, cancel_ ? TRUE : FALSE)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  GETTER(get_NavigationId, UINT64, navigation_.id)
  UNUSED_METHOD(get_AdditionalAllowedFrameAncestors, LPWSTR*)
  UNUSED_METHOD(put_AdditionalAllowedFrameAncestors, LPCWSTR)
  GETTER(get_NavigationKind, COREWEBVIEW2_NAVIGATION_KIND, navigation_.kind)
  bool cancelled() const { return cancel_; }

 private:
  Navigation navigation_;
  bool cancel_ = false;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user)
      : Object("NewWindowRequestedArgs", {IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri_(std::move(uri)),
        user_(user) {}
  GETTER(get_Uri, LPWSTR, co_string(uri_))
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    new_window_ = hold(view);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
    *view = new_window_.get();
    if (*view != nullptr) (*view)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  GETTER(get_Handled, BOOL, handled_ ? TRUE : FALSE)
  GETTER(get_IsUserInitiated, BOOL, user_ ? TRUE : FALSE)
  UNUSED_METHOD(GetDeferral, ICoreWebView2Deferral**)
  UNUSED_METHOD(get_WindowFeatures, ICoreWebView2WindowFeatures**)
  std::string outcome() const {
    if (new_window_) return "into the view the client gave";
    return handled_ ? "handled by the client" : "a popup window of the runtime";
  }

 private:
  std::wstring uri_;
  bool user_;
  bool handled_ = false;
  ComRef<ICoreWebView2> new_window_;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id)
      : Object("ContentLoadingArgs", {IID_ICoreWebView2ContentLoadingEventArgs}), id_(id) {}
  GETTER(get_IsErrorPage, BOOL, FALSE)
  GETTER(get_NavigationId, UINT64, id_)

 private:
  UINT64 id_;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, bool success)
      : Object("NavigationCompletedArgs", {IID_ICoreWebView2NavigationCompletedEventArgs}),
        id_(id),
        success_(success) {}
  // A failed load reports CONNECTION_ABORTED and a successful one UNKNOWN.
  GETTER(get_IsSuccess, BOOL, success_ ? TRUE : FALSE)
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status =
        success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
    return S_OK;
  }
  GETTER(get_NavigationId, UINT64, id_)

 private:
  UINT64 id_;
  bool success_;
};

class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgs> {
 public:
  SourceChangedArgs() : Object("SourceChangedArgs", {IID_ICoreWebView2SourceChangedEventArgs}) {}
  // Every source change is reported as a new document.
  GETTER(get_IsNewDocument, BOOL, TRUE)
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("ProcessFailedArgs", {IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  GETTER(get_ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND, kind_)

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// --- settings, view, controller, environment --------------------------------------------------------

#define SETTING(name)                                                 \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {        \
    *value = name##_ ? TRUE : FALSE;                                  \
    return S_OK;                                                      \
  }                                                                   \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {         \
    if (!alive_()) return call_on_closed("put_" #name);               \
    call(std::string("put_" #name " ") + (value ? "TRUE" : "FALSE")); \
    name##_ = value != FALSE;                                         \
    return S_OK;                                                      \
  }                                                                   \
  bool name##_ = true;

// A call on a closed controller or view, or after the browser exited, is logged as "=> closed" and
// fails with ERROR_INVALID_STATE as an HRESULT. A test can then see the client touching a dead
// view.
HRESULT call_on_closed(const std::string& what) {
  log(what + " => closed");
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// Every setting starts TRUE. Reads always succeed, while writes are refused once alive_ reports
// false. The callback is the owning View's usable(), so Settings holds no reference to the View.
class Settings final : public Object<ICoreWebView2Settings> {
 public:
  explicit Settings(std::function<bool()> alive)
      : Object("Settings", {IID_ICoreWebView2Settings}), alive_(std::move(alive)) {}
  SETTING(IsScriptEnabled)
  SETTING(IsWebMessageEnabled)
  SETTING(AreDefaultScriptDialogsEnabled)
  SETTING(IsStatusBarEnabled)
  SETTING(AreDevToolsEnabled)
  SETTING(AreDefaultContextMenusEnabled)
  SETTING(AreHostObjectsAllowed)
  SETTING(IsZoomControlEnabled)
  SETTING(IsBuiltInErrorPageEnabled)

 private:
  std::function<bool()> alive_;
};

class Environment;
class View;
// The view that commands act on: the most recently constructed View. It is cleared when that view
// closes, loses its browser or is destroyed, and it holds no reference.
View* current_view = nullptr;

// Registering is refused once the view is unusable. Removing is always accepted, so a client can
// still unregister while shutting down.
#define VIEW_EVENT(name, Handler)                                                                  \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    if (!usable()) return call_on_closed(name_of("add_" #name));                                   \
    return events_.add(#name, handler, token);                                                     \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {                 \
    return events_.remove(token);                                                                  \
  }

class View final : public Object<ICoreWebView2> {
 public:
  View() : Object("View", {IID_ICoreWebView2}) {
    // The settings' liveness check is this view's usable().
    settings_ = ComRef<ICoreWebView2Settings>(new Settings([this] { return usable(); }));
    current_view = this;
  }
  ~View() override {
    if (current_view == this) current_view = nullptr;
  }

  std::string name_of(const std::string& method) const { return name() + "." + method; }
  // Closing and a browser exit make the view unusable. A render crash (crashed_) does not.
  bool usable() const { return !closed_ && !browser_gone_; }
  // Drops every handler, so no later event reaches the client, and detaches the view from
  // commands.
  void close() {
    closed_ = true;
    events_.clear();
    silent_.clear();
    if (current_view == this) current_view = nullptr;
  }
  // Unlike close, handlers stay registered, so the ProcessFailed event raised next still reaches
  // them.
  void browser_exited() {
    browser_gone_ = true;
    if (current_view == this) current_view = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!usable()) return call_on_closed(name_of("get_Settings"));
    *settings = settings_.get();
    (*settings)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!usable()) return call_on_closed(name_of("get_Source"));
    FAIL_IF_ASKED("get_Source")
    *uri = co_string(source_);
    return S_OK;
  }
  // Returns at once. The navigation runs later from the message loop, holding a reference so the
  // view lives until then even if the client releases it.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!usable()) return call_on_closed(name_of("Navigate"));
    call("Navigate " + escape(narrow(uri)));
    Navigation n;
    n.uri = uri;
    ComRef<View> self = hold(this);
    post([self, n] { self->navigate(n, true); });
    return S_OK;
  }
  UNUSED_METHOD(NavigateToString, LPCWSTR)
  VIEW_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  VIEW_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  VIEW_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  SILENT_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  VIEW_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  VIEW_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  SILENT_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  SILENT_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  SILENT_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  VIEW_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!usable()) return call_on_closed(name_of("AddScriptToExecuteOnDocumentCreated"));
    FAIL_IF_ASKED("AddScriptToExecuteOnDocumentCreated")
    call("AddScriptToExecuteOnDocumentCreated " + escape(narrow(script)));
    if (handler != nullptr) {
      ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h = hold(handler);
      // Script ids count "1", "2", … per view.
      std::wstring id = std::to_wstring(++scripts_);
      post([h, id] { h->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
  }
  UNUSED_METHOD(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!usable()) return call_on_closed(name_of("ExecuteScript"));
    call("ExecuteScript " + escape(narrow(script)));
    if (handler != nullptr) {
      ComRef<ICoreWebView2ExecuteScriptCompletedHandler> h = hold(handler);
      // Every script completes with the JSON result "null".
      post([h] { h->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  UNUSED_METHOD(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (!usable()) return call_on_closed(name_of("Reload"));
    call("Reload");
    Navigation n;
    // Reload navigates again to the current source with kind RELOAD.
    n.uri = source_;
    n.kind = COREWEBVIEW2_NAVIGATION_KIND_RELOAD;
    ComRef<View> self = hold(this);
    post([self, n] { self->navigate(n, true); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!usable()) return call_on_closed(name_of("PostWebMessageAsJson"));
    // Posts to the page are only logged, with the document they would reach.
    call("PostWebMessageAsJson " + escape(narrow(json)) + " to " + escape(narrow(source_.c_str())));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (!usable()) return call_on_closed(name_of("PostWebMessageAsString"));
    call("PostWebMessageAsString " + escape(narrow(text)) + " to " + escape(narrow(source_.c_str())));
    return S_OK;
  }
  VIEW_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  UNUSED_METHOD(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  GETTER(get_BrowserProcessId, UINT32, GetCurrentProcessId())
  GETTER(get_CanGoBack, BOOL, FALSE)
  GETTER(get_CanGoForward, BOOL, FALSE)
  UNUSED_METHOD(GoBack)
  UNUSED_METHOD(GoForward)
  UNUSED_METHOD(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  UNUSED_METHOD(Stop)
  VIEW_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  SILENT_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  UNUSED_METHOD(get_DocumentTitle, LPWSTR*)
  UNUSED_METHOD(AddHostObjectToScript, LPCWSTR, VARIANT*)
  UNUSED_METHOD(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    // Accepted even on a closed view.
    call("OpenDevToolsWindow");
    return S_OK;
  }
  SILENT_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  UNUSED_METHOD(get_ContainsFullScreenElement, BOOL*)
  VIEW_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!usable()) return call_on_closed(name_of("AddWebResourceRequestedFilter"));
    FAIL_IF_ASKED("AddWebResourceRequestedFilter")
    call("AddWebResourceRequestedFilter " + escape(narrow(uri)) + " " + std::to_string(context));
    // Filters are kept in order, and duplicates are allowed.
    filters_.push_back({uri, context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    call("RemoveWebResourceRequestedFilter " + escape(narrow(uri)) + " " + std::to_string(context));
    // Removes every entry with exactly this pattern and context. Unknown pairs are ignored, and a
    // closed view accepts the call.
    std::erase_if(filters_, [&](const auto& f) { return f.first == uri && f.second == context; });
    return S_OK;
  }
  VIEW_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  // --- what the page and the runtime do, as a test asks ---

  // A navigation of the top document: asked, then (unless refused) loaded.
  void navigate(Navigation n, bool top) {
    if (!usable()) return;
    // Ids count from 1 per view, shared by top and frame navigations.
    n.id = ++navigations_;
    const char* event = top ? "NavigationStarting" : "FrameNavigationStarting";
    ComRef<NavigationArgs> args(new NavigationArgs(n));
    int heard = events_.raise<ICoreWebView2NavigationStartingEventHandler>(
        event, [&](auto* h) { h->Invoke(this, args.get()); });
    std::string uri = escape(narrow(n.uri.c_str()));
    log(std::string("event ") + event + " " + uri + " handlers=" + std::to_string(heard) + " => " +
        (args->cancelled() ? "cancelled" : "goes on"));
    // A cancelled navigation or a frame navigation stops after its starting event. So does one
    // during whose handlers the view was closed.
    if (args->cancelled() || !top || !usable()) return;
    bool success = true;
    // Only a document that a filter covers goes through WebResourceRequested, and if it is left
    // unanswered the navigation completes as a failure. A document no filter covers loads
    // successfully.
    if (matches_filter(n.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))
      success = request(n.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    // Checked again because a WebResourceRequested handler may have closed the view.
    if (!usable()) return;
    source_ = n.uri;
    // Loading a new document clears the dead-page mark left by a render crash.
    crashed_ = false;
    ComRef<SourceChangedArgs> changed(new SourceChangedArgs);
    // Events follow in the order SourceChanged, ContentLoading, NavigationCompleted, the last two
    // carrying the navigation's id.
    events_.raise<ICoreWebView2SourceChangedEventHandler>("SourceChanged",
                                                          [&](auto* h) { h->Invoke(this, changed.get()); });
    ComRef<ContentLoadingArgs> loading(new ContentLoadingArgs(n.id));
    heard = events_.raise<ICoreWebView2ContentLoadingEventHandler>(
        "ContentLoading", [&](auto* h) { h->Invoke(this, loading.get()); });
    log("event ContentLoading " + uri + " handlers=" + std::to_string(heard));
    ComRef<NavigationCompletedArgs> done(new NavigationCompletedArgs(n.id, success));
    events_.raise<ICoreWebView2NavigationCompletedEventHandler>(
        "NavigationCompleted", [&](auto* h) { h->Invoke(this, done.get()); });
    log("event NavigationCompleted " + uri + (success ? " success" : " failure"));
  }

  bool matches_filter(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    for (const auto& [pattern, filter_context] : filters_) {
      if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) &&
          wildcard_match(pattern.c_str(), uri.c_str()))
        return true;
    }
    return false;
  }

  // A request the document makes; true when the client answered it.
  bool request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // The same escaped URI is used in each log line of this request.
    std::string text = escape(narrow(uri.c_str()));
    if (!matches_filter(uri, context)) {
      log("event WebResourceRequested " + text + " not filtered: goes to the network");
      return false;
    }
    ComRef<ResourceRequestedArgs> args(new ResourceRequestedArgs(uri, context));
    events_.raise<ICoreWebView2WebResourceRequestedEventHandler>(
        "WebResourceRequested", [&](auto* h) { h->Invoke(this, args.get()); });
    // Null when no handler put a response. The request then falls to the network and counts as
    // unanswered.
    Response* response = args->response();
    if (response == nullptr) {
      log("event WebResourceRequested " + text + " unanswered: goes to the network");
      return false;
    }
    // Bodies are numbered per view from 1, so files are LOG.body1, LOG.body2 and so on.
    int body = ++bodies_;
    static const std::string log_path = env("TOVI_WEBVIEW2_LOG");
    std::string body_path = log_path.empty() ? "" : log_path + ".body" + std::to_string(body);
    log("event WebResourceRequested " + text + " answered " + response->describe(body_path) +
        " body=" + std::to_string(body));
    return true;
  }

  // A document the runtime puts on top without asking the client (an error page, history).
  void replace_document(const std::wstring& uri) {
    // Changes the source with no event, so get_Source and later posts show the new document while
    // the client heard nothing.
    source_ = uri;
    log("document " + escape(narrow(uri.c_str())) + " on top");
  }

  void message(const std::wstring& source, bool top, const std::wstring& text, bool is_string) {
    if (!top) {
      // Frames post to their own frame object, which this stand-in offers nobody.
      log("event WebMessageReceived from a child frame: no frame listener");
      return;
    }
    ComRef<MessageArgs> args(new MessageArgs(source, text, is_string));
    int heard = events_.raise<ICoreWebView2WebMessageReceivedEventHandler>(
        "WebMessageReceived", [&](auto* h) { h->Invoke(this, args.get()); });
    log("event WebMessageReceived handlers=" + std::to_string(heard));
  }

  void new_window(const std::wstring& uri, bool user) {
    // Each handler sees the same args, so what one sets is visible to the next.
    ComRef<NewWindowArgs> args(new NewWindowArgs(uri, user));
    events_.raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested",
                                                               [&](auto* h) { h->Invoke(this, args.get()); });
    log("event NewWindowRequested " + escape(narrow(uri.c_str())) + " => " + args->outcome());
  }

  void close_request() {
    int heard = events_.raise<ICoreWebView2WindowCloseRequestedEventHandler>(
        "WindowCloseRequested", [&](auto* h) { h->Invoke(this, nullptr); });
    log("event WindowCloseRequested handlers=" + std::to_string(heard));
  }

  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // Only a render process that exited or hung marks the page dead. Browser, GPU, frame and other
    // failures leave it as it was.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
      crashed_ = true;
    ComRef<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
    int heard = events_.raise<ICoreWebView2ProcessFailedEventHandler>(
        "ProcessFailed", [&](auto* h) { h->Invoke(this, args.get()); });
    log("event ProcessFailed " + std::to_string(kind) + " handlers=" + std::to_string(heard) +
        (crashed_ ? " page dead" : ""));
  }

 private:
  ComRef<ICoreWebView2Settings> settings_;
  Registrations events_;
  Registrations silent_;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  // A new view shows about:blank until a navigation completes or a document command replaces it.
  std::wstring source_ = L"about:blank";
  UINT64 navigations_ = 0;
  int scripts_ = 0;
  int bodies_ = 0;
  bool closed_ = false;
  bool browser_gone_ = false;
  bool crashed_ = false;
};

// Creates and owns its view and keeps a reference to the environment that made it. Its own
// usability depends on both its closed flag and the view's.
class Controller final : public Object<ICoreWebView2Controller4> {
 public:
  Controller(HWND parent, ComRef<ICoreWebView2Environment> environment)
      : Object("Controller", {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2,
                              IID_ICoreWebView2Controller3, IID_ICoreWebView2Controller4}),
        parent_(parent),
        environment_(std::move(environment)),
        view_(new View) {}

  View* view() const { return view_.get(); }
  bool allows_drop() const { return allow_drop_; }
  // False after Close, and also once the view is unusable, for example after the browser exited.
  bool usable() const { return !closed_ && view_->usable(); }

  GETTER(get_IsVisible, BOOL, visible_ ? TRUE : FALSE)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (!usable()) return call_on_closed(name() + ".put_IsVisible");
    call(std::string("put_IsVisible ") + (visible ? "TRUE" : "FALSE"));
    visible_ = visible != FALSE;
    return S_OK;
  }
  GETTER(get_Bounds, RECT, bounds_)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (!usable()) return call_on_closed(name() + ".put_Bounds");
    // Logged as WxH+X+Y: RECT{10,20,810,620} gives "800x600+10+20".
    call("put_Bounds " + std::to_string(bounds.right - bounds.left) + "x" +
         std::to_string(bounds.bottom - bounds.top) + "+" + std::to_string(bounds.left) + "+" +
         std::to_string(bounds.top));
    bounds_ = bounds;
    return S_OK;
  }
  GETTER(get_ZoomFactor, double, 1.0)
  UNUSED_METHOD(put_ZoomFactor, double)
  SILENT_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  UNUSED_METHOD(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (!usable()) return call_on_closed(name() + ".MoveFocus");
    call("MoveFocus " + std::to_string(reason));
    return S_OK;
  }
  SILENT_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  SILENT_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  SILENT_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  SILENT_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  GETTER(get_ParentWindow, HWND, parent_)
  UNUSED_METHOD(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (!usable()) return call_on_closed(name() + ".NotifyParentWindowPositionChanged");
    call("NotifyParentWindowPositionChanged");
    return S_OK;
  }
  // Always accepted, even repeatedly. It closes the view, dropping its handlers, and drops the
  // controller's own.
  HRESULT STDMETHODCALLTYPE Close() override {
    call("Close");
    closed_ = true;
    view_->close();
    silent_.clear();
    return S_OK;
  }
  // The same view each call, with a new reference for the caller.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (!usable()) return call_on_closed(name() + ".get_CoreWebView2");
    FAIL_IF_ASKED("get_CoreWebView2")
    *view = view_.get();
    (*view)->AddRef();
    return S_OK;
  }
  UNUSED_METHOD(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
  UNUSED_METHOD(put_DefaultBackgroundColor, COREWEBVIEW2_COLOR)
  UNUSED_METHOD(get_RasterizationScale, double*)
  UNUSED_METHOD(put_RasterizationScale, double)
  UNUSED_METHOD(get_ShouldDetectMonitorScaleChanges, BOOL*)
  UNUSED_METHOD(put_ShouldDetectMonitorScaleChanges, BOOL)
  SILENT_EVENT(RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler)
  UNUSED_METHOD(get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
  UNUSED_METHOD(put_BoundsMode, COREWEBVIEW2_BOUNDS_MODE)
  GETTER(get_AllowExternalDrop, BOOL, allow_drop_ ? TRUE : FALSE)
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    if (!usable()) return call_on_closed(name() + ".put_AllowExternalDrop");
    call(std::string("put_AllowExternalDrop ") + (value ? "TRUE" : "FALSE"));
    allow_drop_ = value != FALSE;
    return S_OK;
  }

 private:
  HWND parent_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<View> view_;
  Registrations silent_;
  RECT bounds_{};
  bool visible_ = true;
  bool allow_drop_ = true;
  bool closed_ = false;
};

// The most recently created controller. Drop commands check its AllowExternalDrop.
Controller* current_controller = nullptr;

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  Environment() : Object("Environment", {IID_ICoreWebView2Environment}) {}

  // The controller is created in the posted task, as the runtime completes later. That ComRef owns
  // its first reference, and the handler must AddRef to keep it.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    call("CreateCoreWebView2Controller");
    FAIL_IF_ASKED("CreateCoreWebView2Controller")
    if (handler == nullptr) return E_POINTER;
    ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> h = hold(handler);
    // The controller holds the environment, so the environment stays alive while the controller
    // does.
    ComRef<ICoreWebView2Environment> self = hold(static_cast<ICoreWebView2Environment*>(this));
    post([h, self, parent] {
      ComRef<Controller> controller(new Controller(parent, self));
      current_controller = controller.get();
      h->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    call("CreateWebResourceResponse " + std::to_string(status));
    FAIL_IF_ASKED("CreateWebResourceResponse")
    if (fails("CreateWebResourceResponse " + std::to_string(status))) {
      log("CreateWebResourceResponse " + std::to_string(status) + " => failed");
      return E_FAIL;
    }
    *response =
        new Response(content, status, reason == nullptr ? L"" : reason, headers == nullptr ? L"" : headers);
    return S_OK;
  }
  GETTER(get_BrowserVersionString, LPWSTR, co_string(L"stand-in"))
  SILENT_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)

 private:
  Registrations silent_;
};

// --- the test's commands -----------------------------------------------------------------------------

const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kFailureKinds = {
    {"browser-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {"render-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {"render-process-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    {"frame-render-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    {"utility-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
    {"sandbox-helper-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
    {"gpu-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
    {"ppapi-plugin-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
    {"ppapi-broker-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
    {"unknown-process-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
};

// A link and a form are both new documents. A form also gets a Content-Type header in run_command.
const std::map<std::string, COREWEBVIEW2_NAVIGATION_KIND> kNavigationKinds = {
    {"link", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT},
    {"form", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT},
    {"reload", COREWEBVIEW2_NAVIGATION_KIND_RELOAD},
    {"back", COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD},
};

// Runs on the main thread, one command at a time, in file order.
void run_command(int number, const std::vector<std::string>& f) {
  auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
  // Commands act on the newest live view. With none they are logged, and they still end with "done
  // N".
  View* view = current_view;
  const std::string& verb = f[0];
  if (view == nullptr) {
    log("command " + verb + ": no live view");
  } else if (verb == "request") {
    std::string context = field(2);
    // A missing context field gives 0, the "all" context.
    view->request(widen(field(1)),
                  static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context.empty() ? 0 : std::stoi(context)));
  } else if (verb == "message" || verb == "message-json") {
    view->message(widen(field(1)), field(2) == "1", widen(field(3)), verb == "message");
  } else if (verb == "navigate" || verb == "frame-navigate" || verb == "drop") {
    Navigation n;
    n.uri = widen(field(1));
    // A drop always counts as started by the user.
    n.user = verb == "drop" || field(2) == "1";
    std::string kind = field(3);
    // An unknown or missing kind leaves NEW_DOCUMENT.
    if (kNavigationKinds.count(kind) != 0) n.kind = kNavigationKinds.at(kind);
    if (kind == "form") n.headers[L"Content-Type"] = L"application/x-www-form-urlencoded";
    // A drop is refused, with no navigation, when the newest controller disallows external drops.
    if (verb == "drop" && current_controller != nullptr && !current_controller->allows_drop())
      log("drop " + escape(field(1)) + " refused by the view");
    else
      view->navigate(n, verb != "frame-navigate");
  } else if (verb == "document") {
    view->replace_document(widen(field(1)));
  } else if (verb == "new-window") {
    view->new_window(widen(field(1)), field(2) == "1");
  } else if (verb == "close-request") {
    view->close_request();
  } else if (verb == "process-failed" && kFailureKinds.count(field(1)) != 0) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = kFailureKinds.at(field(1));
    // A reference held across the event, so a handler that releases the view cannot free it
    // mid-call.
    ComRef<View> held = hold(view);
    // The whole runtime is gone: the view and its controller answer nothing any more.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) view->browser_exited();
    held->process_failed(kind);
  } else {
    log("command not understood: " + escape(verb));
  }
  // Logged after everything the command wrote, so a test that waits for "done N" can read all of
  // the command's lines.
  log("done " + std::to_string(number));
}

}  // namespace

// --- the loader's exports -----------------------------------------------------------------------------

extern "C" {

// Logs the call and applies any planned failure. It then makes the calling thread the main thread
// and completes later from its message loop with a new Environment.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log("CreateCoreWebView2EnvironmentWithOptions browser=" + escape(narrow(browser_folder)) +
      " data=" + escape(narrow(user_data_folder)) + " options=" + (options != nullptr ? "given" : "none"));
  FAIL_IF_ASKED("CreateCoreWebView2EnvironmentWithOptions")
  if (handler == nullptr) return E_POINTER;
  // The completion arrives only once the calling thread's message loop runs.
  start_main_thread();
  ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h = hold(handler);
  post([h] {
    ComRef<Environment> environment(new Environment);
    h->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // With every argument null, the log shows "(null)" for both folders and "options=none".
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  log("GetAvailableCoreWebView2BrowserVersionString " + escape(narrow(browser_folder)));
  *version = co_string(L"stand-in");
  return S_OK;
}

// At unload, logs each object still registered with its reference count, as in "exit alive:
// View#1=2 Controller#1=1", or "exit alive: none" when all were released.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    // What the client never released: each object with its references left.
    std::string left;
    {
      std::lock_guard lock(objects_mutex);
      for (const auto& [object, entry] : alive)
        left += " " + entry.first + "=" + std::to_string(entry.second->load());
    }
    log("exit alive:" + (left.empty() ? std::string(" none") : left));
  }
  return TRUE;
}

}  // extern "C"

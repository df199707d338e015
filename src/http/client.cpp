// The shared HTTP client on libcurl.
//
// One curl multi handle driven through curl's socket interface by the runtime's own event loop:
// curl's sockets are watched with Asio descriptors and its timer with an Asio timer, and every call
// into the multi handle (and into the easy handles it runs) happens on one strand. A request starts
// on the awaiting task's own thread when the strand is free, and a finished answer resumes its task
// on the thread that saw the socket become readable, so a round trip costs no thread hand-over.
// Only the share handle (cookies, DNS cache, TLS sessions) is reached from other threads as well,
// behind its lock callbacks.
#include "http/client.hpp"

#include <curl/curl.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "http/context_watch.hpp"
#include "http/cookie_match.hpp"
#include "http/curl_trust.hpp"
#include "http/extra_ca.hpp"
#include "http/header_check.hpp"
#include "http/redirect_policy.hpp"
#include "platform/socket_watch.hpp"

namespace tovi::http {

namespace asio = boost::asio;

namespace {

using Outcome = std::variant<HttpResponse, HttpError>;
using Handler = asio::any_completion_handler<void(boost::system::error_code, Outcome)>;

// The suspended coroutine of one send(). Exactly one of finish, cancel and shutdown claims it.
struct Waiter {
  asio::any_io_executor executor;
  asio::cancellation_slot slot;
  // Constructed in place: move-assigning this handler type recurses on Boost 1.81.
  std::optional<Handler> handler;
  std::mutex mutex;
  bool taken = false;
  // Set while the asynchronous operation is being initiated: a completion then must not resume the
  // coroutine from inside its own initiation.
  std::atomic<bool> initiating{false};

  bool claim() {
    std::lock_guard lock(mutex);
    return !std::exchange(taken, true);
  }
  bool claimed() {
    std::lock_guard lock(mutex);
    return taken;
  }
};

void resume(const std::shared_ptr<Waiter>& w, boost::system::error_code ec, Outcome outcome) {
  if (w->slot.is_connected()) w->slot.clear();
  auto handler = std::move(*w->handler);
  w->handler.reset();
  std::move(handler)(ec, std::move(outcome));
}

// Resumes the waiter on its own executor, where its cancellation slot also lives, later.
void complete_later(std::shared_ptr<Waiter> w, boost::system::error_code ec, Outcome outcome) {
  auto ex = w->executor;
  asio::post(ex, [w = std::move(w), ec, outcome = std::move(outcome)]() mutable {
    resume(w, ec, std::move(outcome));
  });
}

// Resumes the waiter on its own executor, at once on this thread when that executor allows it.
void complete_now(std::shared_ptr<Waiter> w, boost::system::error_code ec, Outcome outcome) {
  if (w->initiating.load()) return complete_later(std::move(w), ec, std::move(outcome));
  auto ex = w->executor;
  asio::dispatch(ex, [w = std::move(w), ec, outcome = std::move(outcome)]() mutable {
    resume(w, ec, std::move(outcome));
  });
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  std::optional<std::string> body;  // libcurl reads the POST data from here, uncopied
  HttpResponse response;
  bool in_header_block = false;
  bool has_location = false;
  // The header block of the answer handed to the caller has ended (not an interim 1xx answer and
  // not a redirect that libcurl follows): a later failure is a body failure.
  bool final_headers = false;
  std::string location;  // of the answer being read
  // Set when the answer was a redirect we will not follow; the transfer is aborted at once.
  std::optional<std::string> refused_redirect;
  // The connection is up (TLS included); from then on a silence longer than the stall limit ends
  // the transfer. Every received byte restarts the count.
  bool connected = false;
  Clock::time_point last_data{};
  // The body may not pass this; one that does is dropped and the transfer ends at once.
  std::size_t max_body = kMaxAnswerBytes;
  bool oversized = false;
  std::optional<asio::steady_timer> stall_timer;
  char error[CURL_ERROR_SIZE] = {};
  std::shared_ptr<Waiter> waiter;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // Only after the handle has left the multi handle.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(header_list);
  }
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after an interim answer or a redirect): only the last one counts.
    t->response.headers.clear();
    t->response.body.clear();
    t->in_header_block = true;
    t->has_location = false;
    t->location.clear();
    t->final_headers = false;
    t->last_data = Clock::now();
    return len;
  }
  t->last_data = Clock::now();
  if (!t->in_header_block) return len;  // trailers after a chunked body
  if (trim(line).empty()) {
    t->in_header_block = false;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    const bool followed = code >= 300 && code < 400 && t->has_location;
    t->final_headers = code >= 200 && !followed;
    if (followed) {
      char* current = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current);
      auto allowed = check_redirect(t->url, current ? std::string_view(current) : t->url, t->location);
      if (!allowed) {
        t->refused_redirect = std::move(allowed.error());
        return 0;  // ends the transfer before libcurl goes anywhere
      }
    }
    return len;
  }
  if (line.front() == ' ' || line.front() == '\t') {  // obsolete line folding
    if (!t->response.headers.empty()) {
      auto& value = t->response.headers.back().second;
      value += ' ';
      value += trim(line);
    }
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string name(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  if (header_name_equals(name, "location")) {
    t->has_location = true;
    t->location = value;
  }
  t->response.headers.emplace_back(std::move(name), std::move(value));
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->last_data = Clock::now();
  if (n > t->max_body - t->response.body.size()) {
    // Refused as it arrives: an answer without end must not fill memory before it is judged.
    t->oversized = true;
    std::string().swap(t->response.body);
    return CURL_WRITEFUNC_ERROR;
  }
  t->response.body.append(data, n);
  return n;
}

std::string_view kind_for(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return error_kind::builder;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return error_kind::connect;
    case CURLE_TOO_MANY_REDIRECTS:
      return error_kind::redirect;
    default:
      return error_kind::request;
  }
}

std::string curl_detail(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url) {
  std::string out = curl_easy_strerror(code);
  if (error_buffer && *error_buffer) {
    out += ": ";
    out += trim(error_buffer);
  }
  out += " (curl code " + std::to_string(static_cast<int>(code)) + ")";
  char* effective = nullptr;
  if (easy && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective &&
      url != effective) {
    // After redirects the failing address differs from the one asked for: say which.
    out += "; last address ";
    out += effective;
  }
  return out;
}

int on_connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->last_data = Clock::now();
  return CURL_PREREQFUNC_OK;
}

Outcome make_outcome(Transfer& t, CURLcode code) {
  if (t.refused_redirect) return HttpError{std::string(error_kind::redirect), t.url, *t.refused_redirect};
  if (code == CURLE_OK) {
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
  }
  HttpError error{std::string(kind_for(code)), t.url, curl_detail(t.easy, code, t.error, t.url)};
  if (t.oversized)
    error.detail =
        "the answer is larger than " + std::to_string(t.max_body) + " bytes; the rest was not read";
  // A limit that ran out is a failed request even when the answer had begun: nothing usable came.
  if (t.final_headers && code != CURLE_TOO_MANY_REDIRECTS && code != CURLE_OPERATION_TIMEDOUT) {
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
    error.kind = t.oversized ? error_kind::oversize : error_kind::body;
    t.response.body_error = std::move(error);
    return std::move(t.response);
  }
  return error;
}

struct UrlParts {
  std::string scheme, host, path;
};

// Splits an address with libcurl's own parser (any scheme); none when it is not an absolute URL.
std::optional<UrlParts> split_url(std::string_view url, std::string* why = nullptr) {
  if (url.find('\0') != std::string_view::npos) {
    if (why) *why = "the address holds a NUL byte";
    return std::nullopt;
  }
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::string text(url);
  UrlParts parts;
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  auto get = [&](CURLUPart part, std::string& out) {
    char* value = nullptr;
    if (rc == CURLUE_OK) rc = curl_url_get(h, part, &value, 0);
    if (value) out = value;
    curl_free(value);
  };
  get(CURLUPART_SCHEME, parts.scheme);
  get(CURLUPART_HOST, parts.host);
  get(CURLUPART_PATH, parts.path);
  curl_url_cleanup(h);
  if (rc != CURLUE_OK) {
    if (why) *why = curl_url_strerror(rc);
    return std::nullopt;
  }
  for (auto* s : {&parts.scheme, &parts.host})
    for (auto& c : *s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

class HttpClient::Impl : public ContextListener, public std::enable_shared_from_this<HttpClient::Impl> {
 public:
  HeaderList default_headers;
  std::shared_ptr<const ExtraCa> extra_ca;
  HttpLimits limits;
  std::size_t max_answer_bytes = kMaxAnswerBytes;

  explicit Impl(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

  ~Impl() override {
    // Normally closed already, on the strand; otherwise nothing else holds the engine now.
    if (!closed_) close(!context_gone_.load());
    if (multi_) {
      curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, static_cast<curl_socket_callback>(nullptr));
      curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, static_cast<curl_multi_timer_callback>(nullptr));
    }
    if (cookie_reader_) curl_easy_cleanup(cookie_reader_);
    if (multi_) curl_multi_cleanup(multi_);
    if (share_) curl_share_cleanup(share_);
  }

  std::optional<std::string> init() {
    share_ = curl_share_init();
    if (!share_) return "curl_share_init failed";
    CURLSHcode sc = CURLSHE_OK;
    auto share_set = [&](CURLSHoption option, auto value) {
      if (sc == CURLSHE_OK) sc = curl_share_setopt(share_, option, value);
    };
    share_set(CURLSHOPT_LOCKFUNC, &Impl::share_lock);
    share_set(CURLSHOPT_UNLOCKFUNC, &Impl::share_unlock);
    share_set(CURLSHOPT_USERDATA, static_cast<void*>(this));
    share_set(CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share_set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    share_set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (sc != CURLSHE_OK)
      return std::string("cannot set up the curl share handle: ") + curl_share_strerror(sc);

    multi_ = curl_multi_init();
    if (!multi_) return "curl_multi_init failed";
    CURLMcode mc = CURLM_OK;
    auto multi_set = [&](CURLMoption option, auto value) {
      if (mc == CURLM_OK) mc = curl_multi_setopt(multi_, option, value);
    };
    multi_set(CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
    multi_set(CURLMOPT_SOCKETDATA, static_cast<void*>(this));
    multi_set(CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
    multi_set(CURLMOPT_TIMERDATA, static_cast<void*>(this));
    if (mc != CURLM_OK) return std::string("cannot set up the curl multi handle: ") + curl_multi_strerror(mc);

    // A handle that never transfers: it only reads the shared cookie list.
    cookie_reader_ = curl_easy_init();
    if (!cookie_reader_) return "curl_easy_init failed";
    if (CURLcode c = curl_easy_setopt(cookie_reader_, CURLOPT_SHARE, share_); c != CURLE_OK)
      return std::string("cannot attach the cookie reader: ") + curl_easy_strerror(c);

    // The timer first: it brings up the context's reactor before the watch, which thus shuts down
    // (and lets us release curl's sockets) while the reactor is still there.
    timer_.emplace(*strand_);
    watch_context(asio::query(*strand_, asio::execution::context), weak_from_this());
    return std::nullopt;
  }

  Expected<std::unique_ptr<Transfer>, HttpError> prepare(HttpRequest request) {
    auto t = std::make_unique<Transfer>();
    t->id = next_id_.fetch_add(1);
    t->url = request.url;
    t->body = std::move(request.body);
    t->max_body = max_answer_bytes;
    auto fail = [&](std::string detail) {
      return unexpected(HttpError{std::string(error_kind::request), t->url, std::move(detail)});
    };

    t->easy = curl_easy_init();
    if (!t->easy) return fail("curl_easy_init failed");

    // Default headers first, unless the request sets one of the same name itself.
    HeaderList wire;
    for (const auto& d : default_headers) {
      bool overridden = false;
      for (const auto& own : request.headers)
        overridden = overridden || header_name_equals(own.first, d.first);
      if (!overridden) wire.push_back(d);
    }
    for (auto& own : request.headers) wire.push_back(std::move(own));
    auto has = [&](std::string_view name) {
      for (const auto& h : wire)
        if (header_name_equals(h.first, name)) return true;
      return false;
    };
    std::vector<std::string> lines;
    for (const auto& [name, value] : wire)
      lines.push_back(value.empty() ? name + ";" : name + ": " + value);  // "Name:" would delete it
    // libcurl adds these of its own accord; a request carries only what it was given.
    for (std::string_view own : {"Accept", "Expect", "Content-Type"})
      if (!has(own)) lines.push_back(std::string(own) + ":");
    for (const auto& line : lines) {
      curl_slist* next = curl_slist_append(t->header_list, line.c_str());
      if (!next) return fail("out of memory building the header list");
      t->header_list = next;
    }

    CURL* e = t->easy;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_URL, t->url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);  // where to: on_header decides
    set(CURLOPT_MAXREDIRS, 10L);
    // 0 would mean "none" for the whole request and libcurl's 300 s for connecting: at least 1 ms.
    auto ms = [](std::chrono::milliseconds d) {
      return static_cast<long>(std::max<std::int64_t>(1, d.count()));
    };
    set(CURLOPT_CONNECTTIMEOUT_MS, ms(limits.connect));
    set(CURLOPT_TIMEOUT_MS, ms(request.time_limit.value_or(limits.request)));
    set(CURLOPT_PREREQFUNCTION, &on_connected);
    set(CURLOPT_PREREQDATA, static_cast<void*>(t.get()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The system store is the distribution's CA bundle. libcurl caches the store it builds from that
    // file across connections, but not when a CA directory is configured too (Debian's default), and
    // rebuilding it costs every new connection tens of milliseconds on the runtime.
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SHARE, share_);
    set(CURLOPT_COOKIEFILE, "");  // starts the cookie engine; nothing is read from disk
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, t->header_list);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_ERRORBUFFER, t->error);
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    if (rc == CURLE_OK) rc = set_curl_trust(e, extra_ca.get());
    // POST goes through libcurl's POST path so that redirects treat it the standard way; other
    // methods are named explicitly, with the body sent like POST data when there is one.
    const auto& method = request.method;
    if (method == "GET" && !t->body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !t->body) {
      set(CURLOPT_NOBODY, 1L);
    } else {
      if (method == "POST" || t->body) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body ? t->body->size() : 0));
        set(CURLOPT_POSTFIELDS, t->body ? t->body->data() : "");
      } else {
        set(CURLOPT_HTTPGET, 1L);
      }
      if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (rc != CURLE_OK) return fail(std::string("cannot configure the transfer: ") + curl_easy_strerror(rc));
    return t;
  }

  // Called on the awaiting coroutine's executor, inside the asynchronous operation's initiation.
  void start(std::unique_ptr<Transfer> t, std::shared_ptr<Waiter> w) {
    t->waiter = w;
    const auto id = t->id;
    if (w->slot.is_connected()) {
      // Runs on the waiter's executor (an abort is posted there), as does the completion. Resuming
      // is posted: resuming here would clear the slot whose handler is running.
      w->slot.assign([weak = weak_from_this(), w, id](asio::cancellation_type) {
        if (!w->claim()) return;
        if (auto self = weak.lock(); self && !self->context_gone_.load())
          asio::post(*self->strand_, [self, id] { self->cancel(id); });
        complete_later(w, asio::error::operation_aborted, Outcome{});
      });
    }
    if (context_gone_.load()) {
      fail(std::move(t), error_kind::shutdown, "the HTTP client was shut down");
      return;
    }
    // On this very thread when the strand is free: the request leaves before we suspend.
    asio::dispatch(*strand_,
                   [self = shared_from_this(), t = std::move(t)]() mutable { self->add(std::move(t)); });
  }

  // Ends every transfer with the shutdown error and lets go of curl's sockets.
  void shut_down() {
    if (context_gone_.load()) {
      close(false);
      return;
    }
    asio::post(*strand_, [self = shared_from_this()] { self->close(true); });
  }

  void context_gone() override {
    context_gone_.store(true);
    close(false);
    strand_.reset();  // its state belongs to the context
  }

  std::string cookie_header_for(std::string_view url) const {
    auto target = split_url(url);
    if (!target) return "";
    if (target->scheme == "ws") target->scheme = "http";
    if (target->scheme == "wss") target->scheme = "https";
    std::vector<StoredCookie> cookies;
    {
      std::lock_guard lock(cookie_mutex_);
      curl_slist* list = nullptr;
      if (curl_easy_getinfo(cookie_reader_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return "";
      for (auto* item = list; item; item = item->next)
        if (auto c = parse_cookie_line(item->data)) cookies.push_back(std::move(*c));
      curl_slist_free_all(list);
    }
    CookieTarget where{target->scheme, target->host, target->path};
    return cookie_header(std::move(cookies), where, static_cast<std::int64_t>(std::time(nullptr)));
  }

 private:
  // One socket curl asked us to watch. A new socket on a reused descriptor number gets a new id,
  // so that the waits of the old one find nothing to do.
  struct Socket {
    std::uint64_t id = 0;
    std::optional<platform::WatchedSocket> descriptor;
    int want = 0;  // CURL_POLL_IN / CURL_POLL_OUT / CURL_POLL_INOUT
    bool read_armed = false;
    bool write_armed = false;
  };

  // On the strand.
  void add(std::unique_ptr<Transfer> t) {
    if (closed_) {
      fail(std::move(t), error_kind::shutdown, "the HTTP client was shut down");
      return;
    }
    if (t->waiter->claimed()) return;  // aborted before it could start
    if (CURLMcode mc = curl_multi_add_handle(multi_, t->easy); mc != CURLM_OK) {
      fail(std::move(t), error_kind::request,
           std::string("cannot start the transfer: ") + curl_multi_strerror(mc));
      return;
    }
    const auto id = t->id;
    t->stall_timer.emplace(*strand_);
    watch_stall(*t, limits.stall);
    active_.emplace(id, std::move(t));
    // libcurl asked for an immediate timeout: act on it now, writing the request at once.
    settle();
  }

  // On the strand: looks again after `after` whether the transfer has gone quiet for too long.
  void watch_stall(Transfer& t, Clock::duration after) {
    t.stall_timer->expires_after(after);
    t.stall_timer->async_wait([weak = weak_from_this(), id = t.id](boost::system::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_) return;
      self->check_stall(id);
    });
  }

  void check_stall(std::uint64_t id) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    Transfer& t = *it->second;
    const auto quiet = Clock::now() - t.last_data;
    // Before the connection is up the connect limit is in charge.
    if (!t.connected || quiet < limits.stall) {
      watch_stall(t, t.connected ? limits.stall - quiet : limits.stall);
      return;
    }
    auto owned = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, owned->easy);
    std::snprintf(owned->error, sizeof owned->error, "no data received for %lld ms",
                  static_cast<long long>(limits.stall.count()));
    Outcome outcome = make_outcome(*owned, CURLE_OPERATION_TIMEDOUT);
    auto w = owned->waiter;
    if (w->claim()) complete_now(std::move(w), {}, std::move(outcome));
    owned.reset();
    settle();
  }

  // On the strand: the waiter was resumed already.
  void cancel(std::uint64_t id) {
    if (closed_) return;
    auto it = active_.find(id);
    if (it == active_.end()) return;
    curl_multi_remove_handle(multi_, it->second->easy);
    active_.erase(it);
    settle();
  }

  // On the strand, never from inside a curl callback.
  void act(curl_socket_t socket, int events) {
    if (closed_) return;
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    settle();
  }

  // After every call into the multi handle: hands finished transfers back, arms the waits curl asked
  // for, and acts at once on what is due. The reactor reports only changes of readiness, so a socket
  // that is readable already (curl may leave data in it) is found by looking, not by waiting.
  void settle() {
    constexpr int max_rounds = 16;
    for (int round = 0;; ++round) {
      if (closed_) return;
      finish_done();
      if (closed_) return;
      std::vector<pollfd> watched;
      watched.reserve(sockets_.size());
      for (auto& [fd, socket] : sockets_) {
        arm(fd, *socket);
        const short events = static_cast<short>(((socket->want & CURL_POLL_IN) ? POLLIN : 0) |
                                                ((socket->want & CURL_POLL_OUT) ? POLLOUT : 0));
        watched.push_back(pollfd{fd, events, 0});
      }
      const bool due = std::exchange(timeout_due_, false);
      const int ready = watched.empty() ? 0 : platform::poll_now(watched.data(), watched.size());
      if (ready <= 0 && !due) return;
      if (round == max_rounds) {
        // Let other work of the strand in before going on.
        timeout_due_ = due;
        asio::post(*strand_, [self = shared_from_this()] { self->settle(); });
        return;
      }
      int running = 0;
      for (const auto& p : watched) {
        int events = 0;
        if (p.revents & (POLLIN | POLLHUP)) events |= CURL_CSELECT_IN;
        if (p.revents & POLLOUT) events |= CURL_CSELECT_OUT;
        if (p.revents & (POLLERR | POLLNVAL)) events |= CURL_CSELECT_ERR;
        if (events && !closed_) curl_multi_socket_action(multi_, p.fd, events, &running);
      }
      if (due && !closed_) curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
  }

  void arm(curl_socket_t fd, Socket& socket) {
    if (!socket.descriptor) return;
    auto wait = [&](platform::WatchedSocket::wait_type type, int event) {
      socket.descriptor->async_wait(
          type, [self = shared_from_this(), fd, id = socket.id, event](boost::system::error_code ec) {
            self->on_ready(fd, id, event, ec);
          });
    };
    if ((socket.want & CURL_POLL_IN) && !socket.read_armed) {
      socket.read_armed = true;
      wait(platform::WatchedSocket::wait_read, CURL_CSELECT_IN);
    }
    if ((socket.want & CURL_POLL_OUT) && !socket.write_armed) {
      socket.write_armed = true;
      wait(platform::WatchedSocket::wait_write, CURL_CSELECT_OUT);
    }
  }

  // On the strand: a wait on a socket ended.
  void on_ready(curl_socket_t fd, std::uint64_t id, int event, boost::system::error_code ec) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end() || it->second->id != id) return;  // released since
    auto& socket = *it->second;
    (event == CURL_CSELECT_IN ? socket.read_armed : socket.write_armed) = false;
    if (ec || closed_) return;
    const int wanted = event == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
    if (!(socket.want & wanted)) return;  // curl lost interest in the meantime
    act(fd, event);
  }

  void finish_done() {
    std::vector<std::unique_ptr<Transfer>> spent;
    std::vector<std::pair<std::shared_ptr<Waiter>, Outcome>> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      const CURLcode result = msg->data.result;
      auto it = active_.find(raw->id);
      if (it == active_.end()) continue;
      auto t = std::move(it->second);
      active_.erase(it);
      curl_multi_remove_handle(multi_, t->easy);
      Outcome outcome = make_outcome(*t, result);
      auto w = t->waiter;
      spent.push_back(std::move(t));
      if (w->claim()) finished.emplace_back(std::move(w), std::move(outcome));
    }
    // Resumed only now: a resumed task may call into this engine again. The spent handles are
    // cleaned up after the tasks have their answers.
    for (auto& [w, outcome] : finished) complete_now(std::move(w), {}, std::move(outcome));
  }

  static void fail(std::unique_ptr<Transfer> t, std::string_view kind, std::string detail) {
    auto w = t->waiter;
    HttpError error{std::string(kind), t->url, std::move(detail)};
    t.reset();
    if (w && w->claim()) complete_later(w, {}, std::move(error));
  }

  // Removes every transfer and lets go of the sockets and the timer. With `resume`, waiters get the
  // shutdown error; without (the context is gone), they are dropped unresumed, as the context drops
  // all its other pending handlers.
  void close(bool resume) {
    if (std::exchange(closed_, true)) return;
    auto active = std::move(active_);
    active_.clear();
    for (auto& [id, t] : active) curl_multi_remove_handle(multi_, t->easy);
    for (auto& [fd, socket] : sockets_)
      if (socket->descriptor) socket->descriptor->release();  // curl's to close, never Asio's
    sockets_.clear();
    timer_.reset();
    std::vector<std::shared_ptr<Waiter>> dropped;
    for (auto& [id, t] : active) {
      auto w = t->waiter;
      HttpError error{std::string(error_kind::shutdown), t->url, "the HTTP client was shut down"};
      t.reset();
      if (!w || !w->claim()) continue;
      if (resume)
        complete_later(std::move(w), {}, std::move(error));
      else
        dropped.push_back(std::move(w));
    }
    // Last: dropping a suspended coroutine may release the client and so call in here again.
    for (auto& w : dropped) w->handler.reset();
  }

  // curl callbacks, on the strand inside a call into the multi handle: they only record and arm,
  // never call back into curl.
  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto* self = static_cast<Impl*>(user);
    if (what == CURL_POLL_REMOVE) {
      if (auto it = self->sockets_.find(fd); it != self->sockets_.end()) {
        if (it->second->descriptor) it->second->descriptor->release();
        self->sockets_.erase(it);
      }
      return 0;
    }
    if (self->closed_) return 0;
    auto& socket = self->sockets_[fd];
    if (!socket) {
      socket = std::make_unique<Socket>();
      socket->id = ++self->next_socket_id_;
      boost::system::error_code ec;
      socket->descriptor.emplace(*self->strand_);
      platform::watch_socket(*socket->descriptor, fd, ec);
      if (ec) {
        self->sockets_.erase(fd);
        return -1;  // libcurl fails the transfers on this socket
      }
    }
    socket->want = what;
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->closed_ || !self->timer_) return 0;
    const auto generation = ++self->timer_generation_;
    self->timer_->cancel();
    if (timeout_ms < 0) return 0;
    if (timeout_ms == 0) {
      self->timeout_due_ = true;  // the caller's settle() acts on it
      return 0;
    }
    self->timer_->expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_->async_wait([self = self->shared_from_this(), generation](boost::system::error_code ec) {
      if (ec || generation != self->timer_generation_ || self->closed_) return;
      self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  static void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks_[static_cast<std::size_t>(data)].lock();
  }
  static void share_unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks_[static_cast<std::size_t>(data)].unlock();
  }

  // Reset only when the context goes, after which nothing reaches for it.
  std::optional<asio::strand<asio::any_io_executor>> strand_;
  CURLSH* share_ = nullptr;
  CURLM* multi_ = nullptr;
  CURL* cookie_reader_ = nullptr;
  mutable std::mutex cookie_mutex_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<bool> context_gone_{false};
  // The strand's (or, once the context is gone, the destroying thread's) alone from here on.
  bool closed_ = false;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active_;
  std::unordered_map<curl_socket_t, std::unique_ptr<Socket>> sockets_;
  std::uint64_t next_socket_id_ = 0;
  std::optional<asio::steady_timer> timer_;
  std::uint64_t timer_generation_ = 0;
  bool timeout_due_ = false;
};

Expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientConfig config) {
  init_curl_once();
  if (auto fault = check_method_and_headers("GET", config.default_headers))
    return unexpected("bad default header: " + *fault);
  auto executor = config.executor ? std::move(config.executor) : rt::global().executor();
  auto impl = std::make_shared<Impl>(std::move(executor));
  impl->default_headers = std::move(config.default_headers);
  impl->limits = config.limits;
  impl->max_answer_bytes = config.max_answer_bytes;
  if (config.extra_ca_file) {
    auto ca = ExtraCa::load(*config.extra_ca_file);
    if (!ca) return unexpected(std::move(ca.error()));
    impl->extra_ca = std::move(*ca);
  }
  if (auto failure = impl->init()) return unexpected(std::move(*failure));
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::shutdown() { impl_->shut_down(); }

std::optional<HttpError> HttpClient::check(const HttpRequest& request) const {
  auto refuse = [&](std::string detail) {
    return HttpError{std::string(error_kind::builder), request.url, std::move(detail)};
  };
  if (request.fault) return refuse(*request.fault);
  if (auto fault = check_method_and_headers(request.method, request.headers))
    return refuse(std::move(*fault));
  std::string why;
  auto parts = split_url(request.url, &why);
  if (!parts) return refuse("invalid URL: " + why);
  if (parts->scheme != "http" && parts->scheme != "https")
    return refuse("unsupported URL scheme \"" + parts->scheme + "\"");
  return std::nullopt;
}

rt::Task<Expected<HttpResponse, HttpError>> HttpClient::send(HttpRequest request) {
  auto self = shared_from_this();  // the client outlives every transfer it runs
  if (auto fault = check(request)) co_return unexpected(std::move(*fault));
  auto prepared = impl_->prepare(std::move(request));
  if (!prepared) co_return unexpected(std::move(prepared.error()));
  auto initiate = [impl = impl_.get()](auto handler, std::unique_ptr<Transfer> t) {
    auto w = std::make_shared<Waiter>();
    w->executor = asio::get_associated_executor(handler, asio::system_executor());
    w->slot = asio::get_associated_cancellation_slot(handler);
    w->handler.emplace(std::move(handler));
    w->initiating.store(true);
    impl->start(std::move(t), w);
    w->initiating.store(false);
  };
  Outcome outcome =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code, Outcome)>(
          initiate, asio::use_awaitable, std::move(*prepared));
  if (auto* error = std::get_if<HttpError>(&outcome)) co_return unexpected(std::move(*error));
  co_return std::move(std::get<HttpResponse>(outcome));
}

std::string HttpClient::cookie_header_for(std::string_view url) const {
  return impl_->cookie_header_for(url);
}

const HeaderList& HttpClient::default_headers() const { return impl_->default_headers; }

}  // namespace tovi::http

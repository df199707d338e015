// Single instance over an abstract Unix socket, watched by the GTK main loop.
#include "desktop/single_instance.hpp"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/activation.hpp"
#include "desktop/app.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/gtk/single_instance_socket.hpp"
#include "lifetime/end_process.hpp"

namespace tovi::desktop {

namespace {

struct Connection {
  DesktopApp* app;
  SingleInstance::Callback* callback;
  std::string data;
};

gboolean on_connection_readable(gint fd, GIOCondition, gpointer user_data) {
  auto* c = static_cast<Connection*>(user_data);
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c->data.append(buf, static_cast<std::size_t>(n));
      if (c->data.size() > kMaxHandoverBytes) break;  // not ours to hold: drop it
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0 && errno == EINTR) continue;
    break;  // end of stream or error
  }
  ::close(fd);
  std::unique_ptr<Connection> done(c);
  guard_callback("the handover of a later launch", [&] {
    if (done->data.size() > kMaxHandoverBytes) return;
    if (auto handover = decode_handover(done->data)) {
      // The launcher's token lets the window that comes forward have the focus.
      if (!handover->activation_token.empty()) note_activation({0, handover->activation_token});
      (*done->callback)(done->app->handle(), handover->args, handover->cwd);
    }
  });
  return G_SOURCE_REMOVE;
}

}  // namespace

struct SingleInstance::Listener {
  int fd = -1;
  unsigned watch = 0;

  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  void accept_ready(DesktopApp& app, Callback& callback);
};

SingleInstance::SingleInstance(Callback callback)
    : callback_(std::move(callback)), listener_(std::make_unique<Listener>()) {}

SingleInstance::~SingleInstance() = default;

Expected<void, std::string> SingleInstance::initialize(DesktopApp& app) {
  Handover handover;
  handover.args = app.args();
  handover.activation_token = kept_launch_token();
  if (char* cwd = g_get_current_dir()) {
    handover.cwd = cwd;
    g_free(cwd);
  }
  // Launches meet only within one session: the same user on another display (a second X session,
  // a remote desktop) gets a client of its own there.
  GdkDisplay* display = gdk_display_get_default();
  std::string scope = gtk::instance_scope(display != nullptr ? gdk_display_get_name(display) : "",
                                          g_get_user_data_dir(), g_get_user_runtime_dir());
  auto result = gtk::claim_single_instance(
      gtk::single_instance_address(::getuid(), app.config().identifier, scope), handover);
  if (std::holds_alternative<gtk::HandedOver>(result)) {
    // The running instance has it; this launch ends before any window exists.
    end_process(0);
  }
  if (auto* unreachable = std::get_if<gtk::Unreachable>(&result)) {
    // The holder cannot be reached: run on as a full instance rather than not at all.
    std::fprintf(stderr, "single instance: %s; starting anyway\n", unreachable->why.c_str());
    return {};
  }
  listener_->fd = std::get<gtk::Listening>(result).fd;
  struct Ctx {
    SingleInstance* self;
    DesktopApp* app;
  };
  auto* ctx = new Ctx{this, &app};
  listener_->watch = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, listener_->fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<Ctx*>(data);
        guard_callback("a later launch's connection",
                       [c] { c->self->listener_->accept_ready(*c->app, c->self->callback_); });
        return G_SOURCE_CONTINUE;
      },
      ctx, [](gpointer data) { delete static_cast<Ctx*>(data); });
  return {};
}

void SingleInstance::Listener::accept_ready(DesktopApp& app, Callback& callback) {
  for (;;) {
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return;
    if (!gtk::peer_is_same_user(peer)) {
      ::close(peer);
      continue;
    }
    g_unix_fd_add(peer, G_IO_IN, on_connection_readable, new Connection{&app, &callback, {}});
  }
}

void SingleInstance::on_exit(DesktopApp&) {
  if (listener_->watch != 0) g_source_remove(listener_->watch);
  listener_->watch = 0;
  if (listener_->fd >= 0) ::close(listener_->fd);
  listener_->fd = -1;
}

}  // namespace tovi::desktop

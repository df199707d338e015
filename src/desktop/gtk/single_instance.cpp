// Single instance over an abstract Unix socket, watched by the GTK main loop.
#include "desktop/single_instance.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/app.hpp"
#include "desktop/gtk/single_instance_socket.hpp"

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
  if (c->data.size() <= kMaxHandoverBytes) {
    if (auto handover = decode_handover(c->data))
      (*c->callback)(c->app->handle(), handover->args, handover->cwd);
  }
  delete c;
  return G_SOURCE_REMOVE;
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

Expected<void, std::string> SingleInstance::initialize(DesktopApp& app) {
  Handover handover;
  handover.args = app.args();
  if (char* cwd = g_get_current_dir()) {
    handover.cwd = cwd;
    g_free(cwd);
  }
  auto result =
      gtk::claim_single_instance(gtk::single_instance_address(::getuid(), app.config().identifier), handover);
  if (std::holds_alternative<gtk::HandedOver>(result)) {
    // The running instance has it; this launch ends before any window exists.
    std::exit(0);
  }
  if (auto* unreachable = std::get_if<gtk::Unreachable>(&result)) {
    // The holder cannot be reached: run on as a full instance rather than not at all.
    std::fprintf(stderr, "single instance: %s; starting anyway\n", unreachable->why.c_str());
    return {};
  }
  listen_fd_ = std::get<gtk::Listening>(result).fd;
  struct Ctx {
    SingleInstance* self;
    DesktopApp* app;
  };
  auto* ctx = new Ctx{this, &app};
  watch_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<Ctx*>(data);
        c->self->accept_ready(*c->app);
        return G_SOURCE_CONTINUE;
      },
      ctx, [](gpointer data) { delete static_cast<Ctx*>(data); });
  return {};
}

void SingleInstance::accept_ready(DesktopApp& app) {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!gtk::peer_is_same_user(fd)) {
      ::close(fd);
      continue;
    }
    g_unix_fd_add(fd, G_IO_IN, on_connection_readable, new Connection{&app, &callback_, {}});
  }
}

void SingleInstance::on_exit(DesktopApp&) {
  if (watch_ != 0) g_source_remove(watch_);
  watch_ = 0;
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

}  // namespace tovi::desktop

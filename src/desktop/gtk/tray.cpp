// Tray icons over a StatusNotifierItem and GtkStatusIcon. The GtkStatusIcon's own 'activate' fires
// on the left button's press and its 'popup-menu' on the right button's press; both are suppressed
// so that releases decide.
#include "desktop/gtk/tray.hpp"

#include "desktop/activation.hpp"
#include "desktop/app.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/gtk/status_notifier.hpp"
#include "logging/log.hpp"

// Last: Xlib defines macros with common names.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tovi::desktop::gtk {

namespace {

// Long enough for a tray that starts with the session to pick the icon up.
constexpr unsigned kEmbedGraceSeconds = 5;

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case 1:
      return MouseButton::Left;
    case 2:
      return MouseButton::Middle;
    case 3:
      return MouseButton::Right;
    default:
      return std::nullopt;
  }
}

// The id becomes the icon window's class, which trays may sort by (and tools find the icon by).
// gtk_status_icon_set_name would do it by hiding, unrealizing and showing again the icon a tray
// may be embedding just then, which leaves GDK with a map it never saw unmapped and a
// "gdk_window_thaw_toplevel_updates" critical on every start; the class property is set in place.
void set_icon_window_class(GtkStatusIcon* icon, const std::string& id) {
  const guint32 xid = gtk_status_icon_get_x11_window_id(icon);  // realizes the icon's window
  GdkDisplay* display = gdk_display_get_default();
  if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  std::string name = id;
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(gdk_x11_display_get_xdisplay(display), xid, &hint);
}

}  // namespace

std::optional<TrayIconEvent> tray_event_from_button(const std::string& tray_id, const GdkEventButton& event) {
  auto button = button_of(event.button);
  if (!button) return std::nullopt;
  TrayIconEvent out;
  out.id = tray_id;
  out.button = *button;
  out.x = event.x_root;
  out.y = event.y_root;
  switch (event.type) {
    case GDK_BUTTON_PRESS:
      out.kind = TrayIconEventKind::Click;
      out.button_state = MouseButtonState::Down;
      return out;
    case GDK_BUTTON_RELEASE:
      out.kind = TrayIconEventKind::Click;
      out.button_state = MouseButtonState::Up;
      return out;
    case GDK_2BUTTON_PRESS:
      out.kind = TrayIconEventKind::DoubleClick;
      return out;
    default:
      return std::nullopt;
  }
}

// ---- icon ------------------------------------------------------------------------------------

Tray::Tray(DesktopApp& app, std::string id) : TrayIcon(app, std::move(id)) {}

Tray::~Tray() {
  if (embed_check_ != 0) g_source_remove(embed_check_);
  status_notifier_.reset();
  drop_status_icon();
  if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

TrayHost Tray::host() const {
  return choose_tray_host(status_notifier_ != nullptr && status_notifier_->shown(),
                          icon_ != nullptr && gtk_status_icon_is_embedded(icon_));
}

void Tray::on_button(GdkEventButton* event) {
  if (auto translated = tray_event_from_button(id(), *event)) {
    on_pointer(*translated, reinterpret_cast<GdkEvent*>(event));
  }
}

void Tray::on_pointer(const TrayIconEvent& event, GdkEvent* trigger) {
  if (icon_handler_) icon_handler_(*this, event);
  if (menu_ == nullptr || !opens_tray_menu(event, menu_on_left_click_)) return;
  if (trigger != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), trigger);
  } else if (x11_) {
    // A host that draws no menu of its own asks for ours; X11 lets it open at the pointer.
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  }
}

void Tray::on_host_change() {
  if (!x11_) return;
  const bool stand_aside =
      status_notifier_ != nullptr && (!status_notifier_->settled() || status_notifier_->shown());
  if (stand_aside) {
    drop_status_icon();
  } else if (icon_ == nullptr) {
    create_status_icon();
  }
}

// Made anew each time it is to be seen, never hidden and shown again: GtkStatusIcon unrealizes a
// hidden icon, and the window it realizes on showing again lacks the class and leaves GDK with a
// "gdk_window_thaw_toplevel_updates" critical once a tray embeds it.
void Tray::create_status_icon() {
  icon_ = gtk_status_icon_new();
  if (pixbuf_ != nullptr) gtk_status_icon_set_from_pixbuf(icon_, pixbuf_);
  set_icon_window_class(icon_, id());
  auto on_button = +[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
    // The click's time, for the window a release brings forward.
    guard_callback("a click on the tray icon", [&] {
      note_activation({event->time, {}});
      static_cast<Tray*>(data)->on_button(event);
    });
    // Handled: keeps GtkStatusIcon from raising 'activate' or its menu on a press.
    return TRUE;
  };
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
  gtk_status_icon_set_visible(icon_, TRUE);
}

void Tray::drop_status_icon() {
  if (icon_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
  icon_ = nullptr;
}

void Tray::on_menu_item(const std::string& id) {
  if (menu_handler_) menu_handler_(app().handle(), MenuEvent{id});
}

// ---- building --------------------------------------------------------------------------------

Expected<std::unique_ptr<TrayIcon>, std::string> Tray::create(DesktopApp& app, TrayIconSpec spec) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return unexpected(std::string("no display for the tray icon"));

  std::unique_ptr<Tray> tray(new Tray(app, spec.id));
  Tray* self = tray.get();
  self->menu_on_left_click_ = spec.menu_on_left_click;
  self->menu_handler_ = std::move(spec.menu_handler);
  self->icon_handler_ = std::move(spec.icon_handler);

  if (spec.menu) {
    self->menu_ = gtk_menu_new();
    g_object_ref_sink(self->menu_);
    for (const auto& item : spec.menu->items()) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      auto& slot =
          self->item_slots_.emplace_back(std::make_unique<std::pair<Tray*, std::string>>(self, item.id));
      using Slot = std::pair<Tray*, std::string>;
      auto on_activate = +[](GtkMenuItem*, gpointer data) {
        guard_callback("the tray menu's choice", [data] {
          note_activation({gtk_get_current_event_time(), {}});
          auto* s = static_cast<Slot*>(data);
          s->first->on_menu_item(s->second);
        });
      };
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), slot.get());
      gtk_menu_shell_append(GTK_MENU_SHELL(self->menu_), widget);
    }
    gtk_widget_show_all(self->menu_);
  }

  // Only X11 has XEmbed trays.
  if (GDK_IS_X11_DISPLAY(display)) {
    self->x11_ = true;
    if (spec.icon && spec.icon->rgba != nullptr) {
      GdkPixbuf* view =
          gdk_pixbuf_new_from_data(spec.icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
                                   WindowIcon::kSize, WindowIcon::kSize * 4, nullptr, nullptr);
      self->pixbuf_ = gdk_pixbuf_copy(view);
      g_object_unref(view);
    }
  }

  const GeneratedConfig& config = app.config();
  StatusNotifierItem::Handlers handlers;
  handlers.on_call = [self](StatusNotifierCall call, int x, int y) {
    if (auto event = event_from_host_call(self->id(), call, x, y)) self->on_pointer(*event, nullptr);
  };
  handlers.on_menu_item = [self](const std::string& id) { self->on_menu_item(id); };
  handlers.on_host_change = [self] { self->on_host_change(); };
  self->status_notifier_ = StatusNotifierItem::start(
      status_notifier_properties(config.identifier, config.product_name,
                                 spec.icon ? spec.icon->rgba : nullptr, WindowIcon::kSize,
                                 spec.menu_on_left_click),
      spec.menu ? dbusmenu_entries(*spec.menu) : std::vector<DbusMenuEntry>{}, std::move(handlers));
  self->on_host_change();

  // Say so when nothing shows the icon: closing the window then only minimizes it.
  self->embed_check_ = g_timeout_add_seconds(
      kEmbedGraceSeconds,
      +[](gpointer data) -> gboolean {
        auto* tray = static_cast<Tray*>(data);
        tray->embed_check_ = 0;
        guard_callback("the tray icon's check", [tray] {
          if (tray->host() == TrayHost::Nowhere) {
            logging::warn(
                "tovi_lib::tray",
                "[tovi] no notification area shows the tray icon {}; closing the window minimizes it",
                tray->id());
          }
        });
        return G_SOURCE_REMOVE;
      },
      self);

  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace tovi::desktop::gtk

G_GNUC_END_IGNORE_DEPRECATIONS

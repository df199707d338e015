// The StatusNotifierItem over GDBus, its registration with the watcher and the host's presence.
// Method calls and bus callbacks arrive on the main thread's context, where the item was started.
#include "desktop/gtk/status_notifier.hpp"

#include <unistd.h>

#include "desktop/activation.hpp"
#include "desktop/callback_guard.hpp"
#include "desktop/gtk/dbusmenu.hpp"
#include "logging/log.hpp"

namespace tovi::desktop::gtk {

namespace {

// These are the watcher's bus name, object and interface that the item registers with, and the
// path and interface it exports itself at. Watcher signals are matched on the watcher's name and
// path.
constexpr const char* kLogTarget = "tovi_lib::tray";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// This introspects the one exported interface, and start() registers node->interfaces[0], so this
// interface must stay first. Its methods reach on_item_call, its properties reach
// get_item_property, and none is writable.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

// Builds the a(iiay) value that icons are read from: one (width, height, bytes) entry, or an empty
// array when argb is empty. For example, pixmaps(16, 16, {}) gives [], not [(16, 16, [])].
GVariant* pixmaps(int width, int height, const std::vector<std::uint8_t>& argb) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() { return pixmaps(0, 0, {}); }

// Maps a property name to a new value. The name-based icons are empty strings, so the item offers
// its icon only as IconPixmap. A name not listed here gives null.
GVariant* item_property(const StatusNotifierProperties& p, std::string_view name) {
  if (name == "Category") return g_variant_new_string(p.category.c_str());
  if (name == "Id") return g_variant_new_string(p.id.c_str());
  if (name == "Title") return g_variant_new_string(p.title.c_str());
  if (name == "Status") return g_variant_new_string(p.status.c_str());
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(p.icon_width, p.icon_height, p.icon_argb);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), p.title.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(p.item_is_menu);
  if (name == "Menu") return g_variant_new_object_path(p.menu_path.c_str());
  return nullptr;
}

// Answers of calls made while a watcher was present; `generation` says which presence.
struct Pending {
  StatusNotifierItem* item;
  unsigned long generation;
};

}  // namespace

// The GDBus callbacks, friends of the item through this one type.
struct StatusNotifierItem::Impl {
  // Handles method calls on the exported item; data is the item pointer given to register_object
  // in start().
  static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Every method answers nothing; the host has its answer before anything is done.
    // Its method name and arguments live as long as this reference.
    g_object_ref(invocation);
    // Returning the value hands the invocation's own reference to GDBus, so only the extra
    // reference above keeps method and params valid until the unref at the end.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    guard_callback("the tray host's call", [&] {
      if (g_strcmp0(method, "Scroll") == 0) return;
      if (g_strcmp0(method, "ProvideXdgActivationToken") == 0) {
        // The host's token for the Activate that follows: the window it brings forward gets the
        // focus.
        const char* token = nullptr;
        // &s borrows the token from params, so note_activation receives it while the invocation
        // reference still holds params.
        g_variant_get(params, "(&s)", &token);
        note_activation({0, token});
        return;
      }
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      // Once Scroll and ProvideXdgActivationToken are handled, every remaining method in the
      // introspection takes (ii). Anything that is not Activate or SecondaryActivate is treated as
      // ContextMenu.
      StatusNotifierCall call = g_strcmp0(method, "Activate") == 0 ? StatusNotifierCall::Activate
                                : g_strcmp0(method, "SecondaryActivate") == 0
                                    ? StatusNotifierCall::SecondaryActivate
                                    : StatusNotifierCall::ContextMenu;
      if (self->handlers_.on_call) self->handlers_.on_call(call, x, y);
    });
    g_object_unref(invocation);
  }

  static GVariant* get_item_property(GDBusConnection*, const char*, const char*, const char*,
                                     const char* name, GError** error, gpointer data) {
    GVariant* value = guard_callback(
        "the tray host's property read",
        [&] { return item_property(static_cast<StatusNotifierItem*>(data)->properties_, name); },
        [] { return static_cast<GVariant*>(nullptr); });
    // Null comes from item_property for a name it does not list, and the host gets an
    // unknown-property error for it.
    if (value == nullptr)
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }

  // Registration needs both the bus name and a watcher, so whichever of on_name_acquired and
  // on_watcher_appeared arrives second makes the call. The flag is set outside the guard so it
  // holds even if registering throws.
  static void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->name_acquired_ = true;
    guard_callback("the tray icon's bus name", [self] {
      if (self->watcher_present_) self->register_with_watcher();
    });
  }

  // The name was refused or taken away. With DO_NOT_QUEUE the item does not wait for it, so it
  // reports itself as unregistered and without a host.
  static void on_name_lost(GDBusConnection*, const char* name, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->name_acquired_ = false;
    guard_callback("the tray icon's bus name", [&] {
      logging::warn(
          kLogTarget,
          "[tovi] the bus name {} of the tray icon is taken; no StatusNotifierItem host can show it", name);
      self->set_state(false, false);
    });
  }

  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // A new generation makes finish() discard answers to calls sent to the previous watcher.
    ++self->generation_;
    self->watcher_present_ = true;
    guard_callback("the tray watcher's arrival", [self] {
      if (self->name_acquired_) self->register_with_watcher();
    });
  }

  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Bumping here too drops any registration or host query still in flight to the watcher that
    // left.
    ++self->generation_;
    self->watcher_present_ = false;
    guard_callback("the tray watcher's leaving", [self] { self->set_state(false, false); });
  }

  static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                GVariant*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Signals matter only once the watcher has accepted this item; before that, on_registered's
    // own host query sets the state.
    if (!self->registered_) return;
    guard_callback("the tray watcher's signal", [&] {
      if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) {
        self->set_state(true, true);
      } else if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) {
        // One host leaving need not be the last one, so the watcher is asked again whether any
        // host remains.
        self->query_host();
      }
    });
  }

  // Null when the call was cancelled (the item is gone) or answers an earlier watcher.
  static StatusNotifierItem* finish(GObject* source, GAsyncResult* result, gpointer data, GVariant** reply,
                                    GError** error) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error);
    // Only the destructor cancels, and by then the item may be freed, so this test must come
    // before pending->item is read on the next line.
    if (*error != nullptr && g_error_matches(*error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return nullptr;
    if (pending->item->generation_ != pending->generation) return nullptr;
    return pending->item;
  }

  // Handles the answer to RegisterStatusNotifierItem. A refusal leaves the item unregistered and
  // without a host; acceptance marks it registered and then asks whether any host is present.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    if (StatusNotifierItem* self = finish(source, result, data, &reply, &error)) {
      guard_callback("the tray watcher's answer", [&] {
        if (error != nullptr) {
          logging::warn(kLogTarget, "[tovi] the StatusNotifierItem watcher refused the tray icon: {}",
                        error->message);
          self->set_state(false, false);
        } else {
          self->registered_ = true;
          self->query_host();
        }
      });
    }
    // These are freed outside the finish() check, so a dropped or stale answer still releases its
    // reply and error.
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
  }

  // Handles the answer to the IsStatusNotifierHostRegistered read, whose (v) reply must hold a
  // boolean. An error, no reply or another type counts as no host, while registered_ is kept as it
  // was.
  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    if (StatusNotifierItem* self = finish(source, result, data, &reply, &error)) {
      gboolean host = FALSE;
      if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value);
        g_variant_unref(value);
      }
      guard_callback("the tray watcher's answer", [&] { self->set_state(self->registered_, host); });
    }
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
  }
};

// Returns null when there is no session bus or the item or its menu cannot be exported. Otherwise
// it subscribes to the watcher's signals, requests a bus name for this item and watches for the
// watcher, whose callbacks then drive registration.
std::unique_ptr<StatusNotifierItem> StatusNotifierItem::start(StatusNotifierProperties properties,
                                                              std::vector<DbusMenuEntry> menu,
                                                              Handlers handlers) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    logging::debug(kLogTarget, "no session bus for a StatusNotifierItem: {}", error->message);
    g_clear_error(&error);
    return nullptr;
  }
  // The shared connection ends the process when the bus goes away (a session bus restarted or
  // killed); the client runs on, its tray icon falling back as it does when a host leaves.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // The XML is parsed once and kept for the process, and every item registers the same interface
  // info from it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Counts the items started in this process: the first start() passes 1 and the next passes 2,
  // alongside the pid, to status_notifier_bus_name.
  static int serial = 0;

  std::unique_ptr<StatusNotifierItem> self(new StatusNotifierItem());
  self->bus_ = bus;
  self->cancellable_ = g_cancellable_new();
  self->properties_ = std::move(properties);
  self->handlers_ = std::move(handlers);
  self->bus_name_ = status_notifier_bus_name(static_cast<long>(getpid()), ++serial);

  static const GDBusInterfaceVTable vtable{Impl::on_item_call, Impl::get_item_property, nullptr, {}};
  std::string failure;
  self->item_registration_ = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable,
                                                               self.get(), nullptr, &error);
  // When object registration fails, the menu is not attached and menu_ stays null, so the check
  // below also returns null in this case, with its message in failure.
  if (self->item_registration_ == 0) {
    failure = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
  } else {
    StatusNotifierItem* raw = self.get();
    self->menu_ = DbusMenuObject::attach(
        bus, self->properties_.menu_path, std::move(menu),
        [raw](const std::string& item_id) {
          if (raw->handlers_.on_menu_item) raw->handlers_.on_menu_item(item_id);
        },
        failure);
  }
  if (self->menu_ == nullptr) {
    logging::warn(kLogTarget, "[tovi] the tray icon could not be put on the session bus: {}", failure);
    return nullptr;
  }

  // The bus callbacks get the raw pointer, while the returned unique_ptr owns the item; the
  // destructor removes these subscriptions.
  StatusNotifierItem* raw = self.get();
  self->watcher_signals_ =
      g_dbus_connection_signal_subscribe(bus, kWatcherName, kWatcherInterface, nullptr, kWatcherPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, Impl::on_watcher_signal, raw, nullptr);
  // With DO_NOT_QUEUE, a name that is already taken leads to on_name_lost instead of a wait for
  // the name.
  self->name_owner_ =
      g_bus_own_name_on_connection(bus, self->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                   Impl::on_name_acquired, Impl::on_name_lost, raw, nullptr);
  // GDBus calls on_watcher_appeared or on_watcher_vanished once the watcher's first state is
  // known, and again on each change.
  self->watcher_watch_ =
      g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     Impl::on_watcher_appeared, Impl::on_watcher_vanished, raw, nullptr);
  return self;
}

// Cancelling makes each pending watcher call finish with CANCELLED, which finish() checks before
// touching this item. The menu goes first and the bus reference last, after the watch, name,
// subscription and object are released.
StatusNotifierItem::~StatusNotifierItem() {
  menu_.reset();
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_ != 0) g_bus_unown_name(name_owner_);
  if (bus_ != nullptr) {
    if (watcher_signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_, watcher_signals_);
    if (item_registration_ != 0) g_dbus_connection_unregister_object(bus_, item_registration_);
    g_object_unref(bus_);
  }
}

// Calls on_host_change on the first call whatever the state, and afterwards only when shown()
// changes; for example, a second set_state(false, false) after a first one does not notify.
void StatusNotifierItem::set_state(bool registered, bool host) {
  const bool was_shown = shown();
  const bool was_settled = settled_;
  registered_ = registered;
  host_ = host;
  settled_ = true;
  if ((was_shown != shown() || !was_settled) && handlers_.on_host_change) handlers_.on_host_change();
}

// Asks the watcher to list this item under its bus name. The answer goes to on_registered, tagged
// with the current generation and cancelled along with the item.
void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_, Impl::on_registered, new Pending{this, generation_});
}

// Reads the watcher's IsStatusNotifierHostRegistered property; GDBus checks the reply against (v)
// before on_host_answer sees it.
void StatusNotifierItem::query_host() {
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                         Impl::on_host_answer, new Pending{this, generation_});
}

}  // namespace tovi::desktop::gtk

// The dbusmenu object over GDBus. The menu never changes: its layout keeps its first revision and
// no update signal is ever sent.
#include "desktop/gtk/dbusmenu.hpp"
#include "desktop/activation.hpp"
#include "desktop/callback_guard.hpp"

#include <string_view>

namespace tovi::desktop::gtk {

namespace {

// Every GetLayout reports this revision; because the menu never changes, no LayoutUpdated signal
// is needed.
constexpr guint32 kRevision = 1;

// Parsed once in attach into the interface GDBus registers. GDBus checks incoming arguments
// against these signatures, which is what lets the g_variant_get formats in Calls assume their
// types.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

using Menu = std::vector<DbusMenuEntry>;

// Linear scan in which the first entry with the id wins. The result points into the vector and
// stays valid while menu is unchanged.
const DbusMenuEntry* find_entry(const Menu& menu, gint32 id) {
  for (const auto& entry : menu) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The root, id 0, holds the entries.
bool known_id(const Menu& menu, gint32 id) { return id == 0 || find_entry(menu, id) != nullptr; }

// Whether `name` is among the requested property names; none requested (or null) means all.
bool wanted(GVariant* names, const char* name) {
  // A null list is how get_property asks for every property.
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const char* each = nullptr;
  g_variant_iter_init(&iter, names);
  // "&s" borrows each string from the variant without copying it.
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (g_strcmp0(each, name) == 0) return true;
  }
  return false;
}

// The a{sv} of the root or of one entry.
GVariant* properties_of(const Menu& menu, gint32 id, GVariant* names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // Each value arrives floating. A value that is not wanted is sunk and released so it is not
  // leaked: names ["label"] keeps only label.
  auto add = [&](const char* key, GVariant* value) {
    if (wanted(names, key)) {
      g_variant_builder_add(&builder, "{sv}", key, value);
    } else {
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  // Any id without an entry, in practice only the root 0 since callers check known_id first, gets
  // just the root's children-display property.
  if (const DbusMenuEntry* entry = find_entry(menu, id)) {
    add("type", g_variant_new_string("standard"));
    add("label", g_variant_new_string(entry->label.c_str()));
    add("enabled", g_variant_new_boolean(entry->enabled));
    add("visible", g_variant_new_boolean(TRUE));
  } else {
    add("children-display", g_variant_new_string("submenu"));
  }
  return g_variant_builder_end(&builder);
}

// Only the root has children; entries are leaves. With depth 0 the root comes alone. With depth 1
// each entry is built with depth 0. With -1 the entries get -2, which leaves ignore, so -1 lists
// everything.
GVariant* layout_node(const Menu& menu, gint32 id, gint32 depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (const auto& entry : menu) {
      g_variant_builder_add(&children, "v", layout_node(menu, entry.id, depth - 1, names));
    }
  }
  // "@a{sv}" takes the floating dict from properties_of, and &children ends the children builder.
  return g_variant_new("(i@a{sv}av)", id, properties_of(menu, id, names), &children);
}

// The updatesNeeded of AboutToShowGroup: since nothing changes, no item ever needs an update.
GVariant* empty_ids() { return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0); }

void refuse(GDBusMethodInvocation* invocation, const char* message) {
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, message);
}

}  // namespace

// One function per method; each answers the invocation.
struct DbusMenuObject::Calls {
  static void get_layout(DbusMenuObject& self, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" yields a new reference to the names array, released below on both the success and the
    // refusal path.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    if (known_id(self.menu_, parent)) {
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(u@(ia{sv}av))", kRevision, layout_node(self.menu_, parent, depth, names)));
    } else {
      refuse(invocation, "unknown menu item");
    }
    g_variant_unref(names);
  }

  static void get_group_properties(DbusMenuObject& self, GVariant* params,
                                   GDBusMethodInvocation* invocation) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    auto add = [&](gint32 id) {
      if (known_id(self.menu_, id)) {
        // Ids that are not known are skipped silently rather than refused.
        g_variant_builder_add(&out, "(i@a{sv})", id, properties_of(self.menu_, id, names));
      }
    };
    // No ids asks for all of them.
    if (g_variant_n_children(ids) == 0) {
      // With entries 1 and 2 and no ids asked, this answers for 0, 1 and 2 in that order.
      add(0);
      for (const auto& entry : self.menu_) add(entry.id);
    } else {
      GVariantIter iter;
      gint32 id = 0;
      g_variant_iter_init(&iter, ids);
      while (g_variant_iter_next(&iter, "i", &id)) add(id);
    }
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    g_variant_unref(ids);
    g_variant_unref(names);
  }

  static void get_property(DbusMenuObject& self, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const char* name = nullptr;
    // "&s" borrows name from params, which lives for the whole call.
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    if (known_id(self.menu_, id)) {
      // Sinking takes ownership of the floating dict so it can be released after the lookup. The
      // lookup returns its own reference, or null when the item has no such property.
      GVariant* all = g_variant_ref_sink(properties_of(self.menu_, id, nullptr));
      value = g_variant_lookup_value(all, name, nullptr);
      g_variant_unref(all);
    }
    // An unknown id and an unknown property name both lead here.
    if (value == nullptr) {
      refuse(invocation, "no such property of a known menu item");
      return;
    }
    // The answer holds its own reference to value, so ours is dropped afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  }

  static void event(DbusMenuObject& self, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const char* event_id = nullptr;
    guint32 timestamp = 0;
    // A null pointer skips the event's data argument, which no choice uses.
    g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, &timestamp);
    if (!known_id(self.menu_, id)) {
      refuse(invocation, "unknown menu item");
      return;
    }
    // The click's time, for a window the choice brings forward.
    note_activation({timestamp, {}});
    std::vector<std::string> chosen;
    if (auto choice = dbusmenu_choice(self.menu_, id, event_id)) chosen.push_back(*choice);
    // Event has no out arguments, so a null reply answers with an empty tuple.
    self.answer_then_choose(invocation, nullptr, chosen);
  }

  // Checks every event. Unknown ids are collected for idErrors, while events for known items may
  // yield choices, which are reported in order after the answer. Unlike Event, timestamps are
  // ignored and no activation is noted.
  static void event_group(DbusMenuObject& self, GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* events = g_variant_get_child_value(params, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::string> chosen;
    std::size_t failed = 0;
    GVariantIter iter;
    gint32 id = 0;
    const char* event_id = nullptr;
    g_variant_iter_init(&iter, events);
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (!known_id(self.menu_, id)) {
        g_variant_builder_add(&errors, "i", id);
        ++failed;
      } else if (auto choice = dbusmenu_choice(self.menu_, id, event_id)) {
        chosen.push_back(*choice);
      }
    }
    const std::size_t count = g_variant_n_children(events);
    g_variant_unref(events);
    // The protocol's rule: an error only when every event failed.
    if (count > 0 && failed == count) {
      // The builder was never ended, so it must be cleared to free what it holds.
      g_variant_builder_clear(&errors);
      refuse(invocation, "no event named a known menu item");
      return;
    }
    self.answer_then_choose(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)), chosen);
  }

  static void about_to_show(DbusMenuObject& self, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (known_id(self.menu_, id)) {
      // needUpdate is always FALSE because the layout never changes.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else {
      refuse(invocation, "unknown menu item");
    }
  }

  // Unknown ids go to idErrors and updatesNeeded is always empty. Unlike EventGroup, this never
  // refuses, even when every id is unknown.
  static void about_to_show_group(DbusMenuObject& self, GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* ids = g_variant_get_child_value(params, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    gint32 id = 0;
    g_variant_iter_init(&iter, ids);
    while (g_variant_iter_next(&iter, "i", &id)) {
      if (!known_id(self.menu_, id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", empty_ids(), g_variant_builder_end(&errors)));
  }

  // Matches the method by name against a fixed table. data is the object registered in attach, and
  // a name that is not in the table gets UnknownMethod.
  static void dispatch(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    using Call = void (*)(DbusMenuObject&, GVariant*, GDBusMethodInvocation*);
    static constexpr std::pair<std::string_view, Call> table[] = {
        {"GetLayout", get_layout},
        {"GetGroupProperties", get_group_properties},
        {"GetProperty", get_property},
        {"Event", event},
        {"EventGroup", event_group},
        {"AboutToShow", about_to_show},
        {"AboutToShowGroup", about_to_show_group},
    };
    for (const auto& [name, call] : table) {
      if (name != method) continue;
      // Each method answers last, but for the choices an Event reports after its answer, which
      // are guarded on their own: a failure here has answered nothing yet.
      return guard_callback(
          "the tray menu's call", [&] { call(*static_cast<DbusMenuObject*>(data), params, invocation); },
          [&] {
            g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                          "the menu could not answer");
          });
    }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }

  // Fixed answers for the four read-only properties; any other name fails with UnknownProperty.
  static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                            GError** error, gpointer) {
    const std::string_view n = name;
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }
};

std::unique_ptr<DbusMenuObject> DbusMenuObject::attach(GDBusConnection* bus, const std::string& path,
                                                       std::vector<DbusMenuEntry> menu, OnChoice on_choice,
                                                       std::string& error) {
  // The node and vtable are built once per process and shared by every object. The registration
  // keeps the raw self pointer, which the heap allocation keeps at one address.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{Calls::dispatch, Calls::property, nullptr, {}};
  std::unique_ptr<DbusMenuObject> self(new DbusMenuObject());
  self->menu_ = std::move(menu);
  self->on_choice_ = std::move(on_choice);
  GError* failure = nullptr;
  // No destroy notify is given: the object unregisters itself in its destructor.
  self->registration_ = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable,
                                                          self.get(), nullptr, &failure);
  // On failure bus_ stays null, so the destructor skips unregistering.
  if (self->registration_ == 0) {
    error = failure != nullptr ? failure->message : "unknown error";
    g_clear_error(&failure);
    return nullptr;
  }
  self->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  return self;
}

// Unregistering stops further dispatch calls from reaching this pointer before it is freed.
DbusMenuObject::~DbusMenuObject() {
  if (bus_ == nullptr) return;
  g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

void DbusMenuObject::answer_then_choose(GDBusMethodInvocation* invocation, GVariant* reply,
                                        const std::vector<std::string>& chosen) {
  // Returning consumes the invocation; a null reply answers with an empty tuple.
  g_dbus_method_invocation_return_value(invocation, reply);
  // A choice may end the process before the loop runs again: the host gets its answer first.
  if (!chosen.empty()) g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  for (const auto& item_id : chosen) {
    // Each choice is guarded on its own, so one that fails does not stop the later ones; the host
    // has already been answered.
    guard_callback("the tray menu's choice", [&] {
      if (on_choice_) on_choice_(item_id);
    });
  }
}

}  // namespace tovi::desktop::gtk

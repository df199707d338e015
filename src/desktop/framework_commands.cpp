// The framework's own page commands: application information, events, resources and window
// queries. Only what the page calls or the grant's checks name is here; the rest of the grant's
// entries answer "Command {} not found".
#include <nlohmann/json.hpp>

#include "desktop/app.hpp"
#include "desktop/command_args.hpp"

namespace tovi::desktop {

namespace {

using nlohmann::json;

// The fixed text that app|framework_version reports.
constexpr const char* kFrameworkVersion = "1.0.0";

// The JSON value is serialized to text, and the call is resolved with it.
void answer(Invocation& call, const json& value) { call.resolve(value.dump()); }

// The window a window command addresses: the "label" argument, else the calling window.
Window* target_window(DesktopApp& app, Window& caller, Invocation& call) {
  // When the "label" argument cannot be read, this returns at once and no window is looked up.
  // When "label" is absent, the calling window is used. When it names no open window, the call is
  // rejected and nullptr is returned, so callers must not answer again.
  CommandArgs args(call);
  bool failed = false;
  auto label = args.optional<std::string>("label", failed);
  if (failed) return nullptr;
  Window* w = label ? app.window(*label) : &caller;
  if (w == nullptr) call.reject("window not found");
  return w;
}

template <class F>
FrameworkCommand window_query(F query) {
  // The query runs and the call is answered only when a window was found, so each call is settled
  // once.
  return [query](DesktopApp& app, Window& caller, Invocation& call) {
    if (Window* w = target_window(app, caller, call)) answer(call, query(*w));
  };
}

// An 800 by 600 size becomes {"width":800,"height":600}.
json size_of(WindowSize size) { return json{{"width", size.width}, {"height", size.height}}; }

}  // namespace

// Keys are "<family>|<command>", the form CommandName::parse yields. Assigning through [] replaces
// any earlier entry with the same key.
void register_framework_commands(std::map<std::string, FrameworkCommand, std::less<>>& table) {
  // Application information.
  table["app|version"] = [](DesktopApp& app, Window&, Invocation& call) {
    answer(call, app.config().version.to_string());
  };
  table["app|name"] = [](DesktopApp& app, Window&, Invocation& call) {
    answer(call, app.config().package.name);
  };
  table["app|identifier"] = [](DesktopApp& app, Window&, Invocation& call) {
    answer(call, app.config().identifier);
  };
  table["app|framework_version"] = [](DesktopApp&, Window&, Invocation& call) {
    answer(call, kFrameworkVersion);
  };
  // Answers JSON null.
  table["app|bundle_type"] = [](DesktopApp&, Window&, Invocation& call) { answer(call, nullptr); };
  table["app|supports_multiple_windows"] = [](DesktopApp&, Window&, Invocation& call) { answer(call, true); };

  // Events.
  table["event|listen"] = [](DesktopApp& app, Window& caller, Invocation& call) {
    CommandArgs args(call);
    auto event = args.required<std::string>("event");
    if (!event) return;
    // "handler" must be present and readable as an integer, or the command stops here.
    if (!args.required<long long>("handler")) return;
    // The subscription is recorded under the caller's window label. The answer is the new id that
    // event|unlisten later takes as "eventId".
    answer(call, app.events().listen(*event, caller.label()));
  };
  table["event|unlisten"] = [](DesktopApp& app, Window&, Invocation& call) {
    CommandArgs args(call);
    auto event = args.required<std::string>("event");
    if (!event) return;
    // "eventId" must read as an unsigned 32-bit id, the type EventHub hands out.
    auto id = args.required<std::uint32_t>("eventId");
    if (!id) return;
    app.events().unlisten(*event, *id);
    answer(call, nullptr);
  };
  table["event|emit"] = [](DesktopApp& app, Window&, Invocation& call) {
    CommandArgs args(call);
    auto event = args.required<std::string>("event");
    if (!event) return;
    // A missing "payload" becomes JSON null and is sent as "null". The call is answered before
    // delivery, because emit only posts the work to the main thread.
    app.events().emit(*event, args.raw().value("payload", json()).dump());
    answer(call, nullptr);
  };
  table["event|emit_to"] = [](DesktopApp& app, Window&, Invocation& call) {
    CommandArgs args(call);
    auto event = args.required<std::string>("event");
    if (!event) return;
    const json& target = args.raw().value("target", json());
    // "target" may be a string such as "main" or an object such as {"label":"main"}. Any other
    // shape, or an empty label, leaves the label empty and is rejected below.
    std::string label = target.is_string() ? target.get<std::string>()
                        : target.is_object() && target.contains("label") && target["label"].is_string()
                            ? target["label"].get<std::string>()
                            : std::string();
    if (label.empty()) {
      call.reject("invalid args `target` for command `emit_to`: expected a window label");
      return;
    }
    app.events().emit(*event, args.raw().value("payload", json()).dump(), label);
    answer(call, nullptr);
  };

  // Resources.
  table["resources|close"] = [](DesktopApp& app, Window&, Invocation& call) {
    CommandArgs args(call);
    auto rid = args.required<std::uint32_t>("rid");
    if (!rid) return;
    // close returns false for an id it does not accept, and the rejection names that id, for
    // example "resource id 7 is invalid".
    if (!app.resources().close(*rid)) {
      call.reject(fmt::format("resource id {} is invalid", *rid));
      return;
    }
    answer(call, nullptr);
  };

  // Window queries and the maximize toggle.
  table["window|is_maximized"] = window_query([](Window& w) { return json(w.is_maximized()); });
  table["window|is_minimized"] = window_query([](Window& w) { return json(w.is_minimized()); });
  table["window|is_visible"] = window_query([](Window& w) { return json(w.is_visible()); });
  table["window|is_focused"] = window_query([](Window& w) { return json(w.is_focused()); });
  table["window|is_fullscreen"] = window_query([](Window& w) { return json(w.is_fullscreen()); });
  table["window|is_resizable"] = window_query([](Window& w) { return json(w.is_resizable()); });
  table["window|is_decorated"] = window_query([](Window& w) { return json(w.is_decorated()); });
  table["window|is_closable"] = window_query([](Window& w) { return json(w.is_closable()); });
  // Only a resizable window can be maximized.
  table["window|is_maximizable"] = window_query([](Window& w) { return json(w.is_resizable()); });
  // Answers true for every window.
  table["window|is_minimizable"] = window_query([](Window&) { return json(true); });
  table["window|is_enabled"] = window_query([](Window& w) { return json(w.is_enabled()); });
  table["window|is_always_on_top"] = window_query([](Window& w) { return json(w.is_always_on_top()); });
  table["window|title"] = window_query([](Window& w) { return json(w.title()); });
  table["window|scale_factor"] = window_query([](Window& w) { return json(w.scale_factor()); });
  table["window|inner_size"] = window_query([](Window& w) { return size_of(w.inner_size()); });
  table["window|outer_size"] = window_query([](Window& w) { return size_of(w.outer_size()); });
  table["window|outer_position"] = window_query([](Window& w) {
    WindowPosition p = w.outer_position();
    return json{{"x", p.x}, {"y", p.y}};
  });
  table["window|theme"] =
      window_query([](Window& w) { return json(w.prefers_dark_theme() ? "dark" : "light"); });
  table["window|get_all_windows"] = [](DesktopApp& app, Window&, Invocation& call) {
    json labels = json::array();
    // Labels follow the order of the configured windows, and only those currently open are listed.
    for (const auto& w : app.config().windows) {
      if (app.window(w.label) != nullptr) labels.push_back(w.label);
    }
    answer(call, labels);
  };
  table["window|internal_toggle_maximize"] = [](DesktopApp& app, Window& caller, Invocation& call) {
    if (Window* w = target_window(app, caller, call)) {
      // Only a resizable window can be maximized; otherwise the toggle does nothing.
      if (w->is_resizable()) w->toggle_maximize();
      // The call is answered with null whether or not the window toggled. When no window was
      // found, target_window has already settled the call.
      answer(call, nullptr);
    }
  };
}

}  // namespace tovi::desktop

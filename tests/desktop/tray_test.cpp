// The tray's event rules without a display: which pointer events reach the handler and which open
// the menu, menu ids, and the client's handlers for menu choices; what the icon shows a
// StatusNotifierItem host, and where the icon goes.
#include <gtest/gtest.h>

#include "app/tray_handlers.hpp"
#include "desktop/gtk/tray.hpp"
#include "desktop/status_notifier_model.hpp"
#include "runtime/runtime.hpp"

using namespace tovi::desktop;

namespace {

// button_event fills only the type, button and root position of a zeroed GdkEventButton. Every
// reported case checks that the fixed root position 12,780 comes through as the event's x and y.
GdkEventButton button_event(GdkEventType type, guint button) {
  GdkEventButton e{};
  e.type = type;
  e.button = button;
  e.x_root = 12;
  e.y_root = 780;
  return e;
}

// Each row names a GDK event type and button number, and what tray_event_from_button should report
// for it. Traced through the rows: a right release opens the menu with the setting on or off, a
// left release only with it on, and no press or double press ever does.
TEST(TrayEvents, ButtonEventsAreTranslatedAndOnlyReleasesOpenTheMenu) {
  struct Case {
    GdkEventType type;
    guint button;
    bool reported;
    TrayIconEventKind kind;
    MouseButton which;
    MouseButtonState state;
    bool menu_when_left_off;  // the client's setting: no menu on a left click
    // The same event's answer with the setting on, where a left release opens the menu too.
    bool menu_when_left_on;
  } cases[] = {
      {GDK_BUTTON_PRESS, 1, true, TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down, false,
       false},
      {GDK_BUTTON_RELEASE, 1, true, TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up, false,
       true},
      {GDK_BUTTON_PRESS, 3, true, TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Down, false,
       false},
      {GDK_BUTTON_RELEASE, 3, true, TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up, true,
       true},
      {GDK_BUTTON_RELEASE, 2, true, TrayIconEventKind::Click, MouseButton::Middle, MouseButtonState::Up,
       false, false},
      {GDK_2BUTTON_PRESS, 1, true, TrayIconEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up,
       false, false},
      {GDK_3BUTTON_PRESS, 1, false, {}, {}, {}, false, false},
      {GDK_BUTTON_PRESS, 8, false, {}, {}, {}, false, false},  // a side button
  };
  for (const auto& c : cases) {
    // The rows share one loop body, so the trace tags any failure with the row's type and button.
    SCOPED_TRACE(testing::Message() << "type " << c.type << " button " << c.button);
    auto event = gtk::tray_event_from_button("main-tray", button_event(c.type, c.button));
    // An ASSERT failure returns from the whole test, so the rows after a failing one go unchecked.
    ASSERT_EQ(event.has_value(), c.reported);
    // Unreported rows (the triple press, side button 8) have nothing more to compare.
    if (!event) continue;
    EXPECT_EQ(event->id, "main-tray");
    EXPECT_EQ(event->kind, c.kind);
    EXPECT_EQ(event->button, c.which);
    // The double-click row lists Up, but its state is never compared; only clicks carry a checked
    // button state.
    if (c.kind == TrayIconEventKind::Click) {
      EXPECT_EQ(event->button_state, c.state);
    }
    EXPECT_EQ(event->x, 12);
    EXPECT_EQ(event->y, 780);
    EXPECT_EQ(opens_tray_menu(*event, false), c.menu_when_left_off);
    EXPECT_EQ(opens_tray_menu(*event, true), c.menu_when_left_on);
  }
}

// with_items keeps valid items in the order given, with their text. An empty id or an id seen
// before fails the whole menu with an error string that names the problem.
TEST(TrayMenu, RefusesEmptyAndRepeatedIds) {
  auto ok = TrayMenu::with_items({{"show", "显示", true}, {"quit", "退出", true}});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->items().size(), 2u);
  EXPECT_EQ(ok->items()[1].text, "退出");
  EXPECT_EQ(TrayMenu::with_items({{"", "x", true}}).error(), "menu item id must not be empty");
  EXPECT_EQ(TrayMenu::with_items({{"a", "x", true}, {"a", "y", true}}).error(), "duplicate menu item id: a");
}

// Case variants, a trailing space, the empty id, "exit" and "show" must all leave the exit code
// unset. Each id gets a fresh handle, so no earlier id's effect can mask a later one.
TEST(TrayMenuHandler, OnlyTheExactIdQuitExitsWithCodeZero) {
  tovi::rt::Runtime runtime(1);
  for (const char* id : {"Quit", "QUIT", "quit ", "", "exit", "show"}) {
    auto app = std::make_shared<tovi::HeadlessAppHandle>(tovi::AppIdentity{"n", "id", "1"}, runtime);
    tovi::app::handle_tray_menu_event(app, MenuEvent{id});
    EXPECT_FALSE(app->exit_code().has_value()) << id;
  }
  auto app = std::make_shared<tovi::HeadlessAppHandle>(tovi::AppIdentity{"n", "id", "1"}, runtime);
  tovi::app::handle_tray_menu_event(app, MenuEvent{"quit"});
  // Only the exact id "quit" sets an exit code, 0, and it raises no toast on the way.
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_TRUE(app->toasts().empty());
}

// The table covers all four combinations. A StatusNotifier host wins whenever one is present,
// XEmbed is chosen only when it is the sole host, and Nowhere when there is neither.
TEST(TrayHostChoice, AStatusNotifierHostWinsThenAnXEmbedTrayElseNothing) {
  struct Case {
    bool status_notifier;
    bool xembed;
    TrayHost host;
  } cases[] = {
      {true, true, TrayHost::StatusNotifier},
      {true, false, TrayHost::StatusNotifier},
      {false, true, TrayHost::XEmbed},
      {false, false, TrayHost::Nowhere},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_tray_host(c.status_notifier, c.xembed), c.host) << c.status_notifier << c.xembed;
  }
}

TEST(StatusNotifierProperties, NameTheApplicationAndCarryTheIconAsArgbInNetworkOrder) {
  // Two pixels, straight RGBA: opaque red, half-transparent (0x80) blue-green.
  const std::uint8_t rgba[] = {0xff, 0x00, 0x00, 0xff, 0x00, 0x40, 0xc0, 0x80};
  // Each 4-byte pixel r,g,b,a is rewritten as a,r,g,b, and the colour bytes are not premultiplied.
  // Traced: ff 00 00 ff becomes ff ff 00 00, and 00 40 c0 80 becomes 80 00 40 c0.
  EXPECT_EQ(argb32_from_rgba(rgba, 2, 1),
            (std::vector<std::uint8_t>{0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x40, 0xc0}));
  // Null pixels or a zero width give an empty result instead of a buffer.
  EXPECT_TRUE(argb32_from_rgba(nullptr, 2, 1).empty());
  EXPECT_TRUE(argb32_from_rgba(rgba, 0, 1).empty());

  // A 4×4 icon of 4-byte pixels is 64 bytes. The ARGB form also takes 4 bytes a pixel, so the
  // sizes compared below must match.
  std::vector<std::uint8_t> square(4 * 4 * 4, 0x7f);
  // The last argument becomes item_is_menu as given.
  auto p = status_notifier_properties("cn.example.app", "示例", square.data(), 4, false);
  EXPECT_EQ(p.id, "cn.example.app");
  EXPECT_EQ(p.title, "示例");
  EXPECT_EQ(p.category, "ApplicationStatus");
  EXPECT_EQ(p.status, "Active");
  EXPECT_FALSE(p.item_is_menu);  // a left click activates; the host opens the menu on the right button
  EXPECT_EQ(p.menu_path, "/MenuBar");
  EXPECT_EQ(p.icon_width, 4);
  EXPECT_EQ(p.icon_height, 4);
  EXPECT_EQ(p.icon_argb.size(), square.size());

  // An empty title falls back to the item id. Null pixels give no icon data and a width of 0, even
  // though 32 was passed as the size.
  auto unnamed = status_notifier_properties("cn.example.app", "", nullptr, 32, true);
  EXPECT_EQ(unnamed.title, "cn.example.app");
  EXPECT_TRUE(unnamed.item_is_menu);
  EXPECT_TRUE(unnamed.icon_argb.empty());
  EXPECT_EQ(unnamed.icon_width, 0);

  // The two numbers are appended with hyphens, 4711 then 1, after the fixed prefix.
  EXPECT_EQ(status_notifier_bus_name(4711, 1), "org.kde.StatusNotifierItem-4711-1");
}

TEST(DbusMenu, ItemsAreNumberedFromOneAndOnlyAClickOnAnEnabledItemChoosesIt) {
  auto menu = TrayMenu::with_items({{"show", "显示", true}, {"quit", "退出", true}, {"off", "a_b", false}});
  ASSERT_TRUE(menu);
  // dbusmenu_entries numbers items from 1 in menu order. Each entry keeps the item's id and
  // enabled flag, and its label is escaped for underscores.
  auto entries = dbusmenu_entries(*menu);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 1);
  EXPECT_EQ(entries[0].item_id, "show");
  EXPECT_EQ(entries[0].label, "显示");
  EXPECT_EQ(entries[1].id, 2);
  EXPECT_EQ(entries[1].label, "退出");
  EXPECT_EQ(entries[2].label, "a__b");  // a single underscore would mark a mnemonic
  EXPECT_FALSE(entries[2].enabled);
  // Every underscore is doubled, leading and trailing ones included. "_x__" becomes "__" + "x" +
  // "____".
  EXPECT_EQ(dbusmenu_label("_x__"), "__x____");

  // Only the exact event "clicked" on an entry id from 1 to 3 whose item is enabled yields that
  // item's id. Id 3 is disabled, "Clicked" differs in case, and 0, 4 and -1 name no entry.
  struct Case {
    std::int32_t id;
    const char* event;
    std::optional<std::string> chosen;
  } cases[] = {
      {1, "clicked", "show"},        {2, "clicked", "quit"},       {3, "clicked", std::nullopt},
      {1, "hovered", std::nullopt},  {2, "opened", std::nullopt},  {2, "closed", std::nullopt},
      {2, "Clicked", std::nullopt},  {0, "clicked", std::nullopt}, {4, "clicked", std::nullopt},
      {-1, "clicked", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dbusmenu_choice(entries, c.id, c.event), c.chosen) << c.id << " " << c.event;
  }
}

// Every reported host call becomes an Up click at the coordinates passed. Activate is a left
// click, SecondaryActivate a middle one and ContextMenu a right one, while Scroll reports nothing.
// The menu rule then matches the GDK releases above.
TEST(StatusNotifierCalls, ActivationIsALeftReleaseThatRestoresAndOnlyTheContextMenuOpensTheMenu) {
  struct Case {
    StatusNotifierCall call;
    bool reported;
    MouseButton button;
    bool menu_when_left_off;
    bool menu_when_left_on;
  } cases[] = {
      {StatusNotifierCall::Activate, true, MouseButton::Left, false, true},
      {StatusNotifierCall::SecondaryActivate, true, MouseButton::Middle, false, false},
      {StatusNotifierCall::ContextMenu, true, MouseButton::Right, true, true},
      {StatusNotifierCall::Scroll, false, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    auto event = event_from_host_call("main-tray", c.call, 20, 780);
    ASSERT_EQ(event.has_value(), c.reported);
    if (!event) continue;
    EXPECT_EQ(event->id, "main-tray");
    EXPECT_EQ(event->kind, TrayIconEventKind::Click);
    EXPECT_EQ(event->button, c.button);
    EXPECT_EQ(event->button_state, MouseButtonState::Up);
    EXPECT_EQ(event->x, 20);
    EXPECT_EQ(event->y, 780);
    EXPECT_EQ(opens_tray_menu(*event, false), c.menu_when_left_off);
    EXPECT_EQ(opens_tray_menu(*event, true), c.menu_when_left_on);
  }
}

}  // namespace

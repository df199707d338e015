// The tray's event rules without a display: which pointer events reach the handler and which open
// the menu, menu ids, and the client's handlers for menu choices.
#include <gtest/gtest.h>

#include "app/tray_handlers.hpp"
#include "desktop/tray.hpp"
#include "runtime/runtime.hpp"

using namespace tovi::desktop;

namespace {

GdkEventButton button_event(GdkEventType type, guint button) {
  GdkEventButton e{};
  e.type = type;
  e.button = button;
  e.x_root = 12;
  e.y_root = 780;
  return e;
}

TEST(TrayEvents, ButtonEventsAreTranslatedAndOnlyReleasesOpenTheMenu) {
  struct Case {
    GdkEventType type;
    guint button;
    bool reported;
    TrayIconEventKind kind;
    MouseButton which;
    MouseButtonState state;
    bool menu_when_left_off;  // the client's setting: no menu on a left click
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
    SCOPED_TRACE(testing::Message() << "type " << c.type << " button " << c.button);
    auto event = tray_event_from_button("main-tray", button_event(c.type, c.button));
    ASSERT_EQ(event.has_value(), c.reported);
    if (!event) continue;
    EXPECT_EQ(event->id, "main-tray");
    EXPECT_EQ(event->kind, c.kind);
    EXPECT_EQ(event->button, c.which);
    if (c.kind == TrayIconEventKind::Click) {
      EXPECT_EQ(event->button_state, c.state);
    }
    EXPECT_EQ(event->x, 12);
    EXPECT_EQ(event->y, 780);
    EXPECT_EQ(opens_tray_menu(*event, false), c.menu_when_left_off);
    EXPECT_EQ(opens_tray_menu(*event, true), c.menu_when_left_on);
  }
}

TEST(TrayMenu, RefusesEmptyAndRepeatedIds) {
  auto ok = TrayMenu::with_items({{"show", "显示", true}, {"quit", "退出", true}});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->items().size(), 2u);
  EXPECT_EQ(ok->items()[1].text, "退出");
  EXPECT_EQ(TrayMenu::with_items({{"", "x", true}}).error(), "menu item id must not be empty");
  EXPECT_EQ(TrayMenu::with_items({{"a", "x", true}, {"a", "y", true}}).error(), "duplicate menu item id: a");
}

TEST(TrayMenuHandler, OnlyTheExactIdQuitExitsWithCodeZero) {
  tovi::rt::Runtime runtime(1);
  for (const char* id : {"Quit", "QUIT", "quit ", "", "exit", "show"}) {
    auto app = std::make_shared<tovi::HeadlessAppHandle>(tovi::AppIdentity{"n", "id", "1"}, runtime);
    tovi::app::handle_tray_menu_event(app, MenuEvent{id});
    EXPECT_FALSE(app->exit_code().has_value()) << id;
  }
  auto app = std::make_shared<tovi::HeadlessAppHandle>(tovi::AppIdentity{"n", "id", "1"}, runtime);
  tovi::app::handle_tray_menu_event(app, MenuEvent{"quit"});
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_TRUE(app->toasts().empty());
}

}  // namespace

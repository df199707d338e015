// The notification-area icon on Windows: what each callback message does, and the tip text within
// NOTIFYICONDATAW's buffer. Built for Linux and run under Wine as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "desktop/notify_icon.hpp"

namespace {

using namespace tovi::desktop;

TEST(NotifyIcon, ReleasesAndTheKeyboardRestoreOrOpenTheMenuEachOnce) {
  struct Case {
    std::uint64_t lparam;
    std::uint32_t previous;
    NotifyIconAction action;
  };
  constexpr std::uint64_t kIconIdInHighWord = 1u << 16;  // NOTIFYICON_VERSION_4
  const Case cases[] = {
      {kWmLButtonUp, kWmLButtonDown, NotifyIconAction::Restore},
      {kWmLButtonUp | kIconIdInHighWord, kWmLButtonDown, NotifyIconAction::Restore},
      {kWmRButtonUp, kWmRButtonDown, NotifyIconAction::OpenMenu},
      {kWmRButtonUp | kIconIdInHighWord, kWmRButtonDown, NotifyIconAction::OpenMenu},
      // Enter or Space on the focused icon.
      {kNinKeySelect | kIconIdInHighWord, 0, NotifyIconAction::Restore},
      {kNinKeySelect | kIconIdInHighWord, kNinKeySelect, NotifyIconAction::Restore},
      // Shift+F10 or the menu key on the focused icon, also after a left click or a move.
      {kWmContextMenu | kIconIdInHighWord, 0, NotifyIconAction::OpenMenu},
      {kWmContextMenu | kIconIdInHighWord, kNinSelect, NotifyIconAction::OpenMenu},
      {kWmContextMenu | kIconIdInHighWord, kWmMouseMove, NotifyIconAction::OpenMenu},
      // What follows a right release in version 4: the menu is open already.
      {kWmContextMenu | kIconIdInHighWord, kWmRButtonUp, NotifyIconAction::None},
      {kWmLButtonDown, 0, NotifyIconAction::None},
      {kWmLButtonDblClk, kWmLButtonUp, NotifyIconAction::None},
      {kWmRButtonDown, 0, NotifyIconAction::None},
      {kWmRButtonDblClk, kWmRButtonUp, NotifyIconAction::None},
      {kWmMButtonDown, 0, NotifyIconAction::None},
      {kWmMButtonUp, kWmMButtonDown, NotifyIconAction::None},
      {kWmMouseMove, 0, NotifyIconAction::None},
      // Follows the left release in version 4, which brought the window back already.
      {kNinSelect | kIconIdInHighWord, kWmLButtonUp, NotifyIconAction::None},
      {0, 0, NotifyIconAction::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notify_icon_action(c.lparam, c.previous), c.action)
        << std::hex << c.lparam << " after " << c.previous;
  }
}

TEST(NotifyIcon, TipFitsTheBufferWithoutSplittingACharacter) {
  EXPECT_EQ(notify_icon_tip("禾朔短信助手"), u"禾朔短信助手");
  EXPECT_EQ(notify_icon_tip(""), u"");
  EXPECT_EQ(notify_icon_tip(std::string(127, 'a')), std::u16string(127, u'a'));
  EXPECT_EQ(notify_icon_tip(std::string(500, 'a')), std::u16string(127, u'a'));
  // A pair that would straddle the last unit is left out whole.
  EXPECT_EQ(notify_icon_tip(std::string(126, 'a') + "😀"), std::u16string(126, u'a'));
  EXPECT_EQ(notify_icon_tip(std::string(125, 'a') + "😀"), std::u16string(125, u'a') + u"😀");
  EXPECT_EQ(notify_icon_tip("a\xff"), u"a\ufffd");
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "短信";
  EXPECT_EQ(notify_icon_tip(chinese).size(), kNotifyIconTipUnits - 1);
}

}  // namespace

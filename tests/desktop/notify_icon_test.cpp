// The notification-area icon on Windows: what each callback message does, and the tip text within
// NOTIFYICONDATAW's buffer. Built for Linux and run under Wine as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "desktop/notify_icon.hpp"

namespace {

using namespace tovi::desktop;

TEST(NotifyIcon, OnlyReleasesRestoreOrOpenTheMenu) {
  struct Case {
    std::uint64_t lparam;
    NotifyIconAction action;
  };
  constexpr std::uint64_t kIconIdInHighWord = 1u << 16;  // NOTIFYICON_VERSION_4
  const Case cases[] = {
      {kWmLButtonUp, NotifyIconAction::Restore},
      {kWmLButtonUp | kIconIdInHighWord, NotifyIconAction::Restore},
      {kWmRButtonUp, NotifyIconAction::OpenMenu},
      {kWmRButtonUp | kIconIdInHighWord, NotifyIconAction::OpenMenu},
      {kWmLButtonDown, NotifyIconAction::None},
      {kWmLButtonDblClk, NotifyIconAction::None},
      {kWmRButtonDown, NotifyIconAction::None},
      {kWmRButtonDblClk, NotifyIconAction::None},
      {kWmMButtonDown, NotifyIconAction::None},
      {kWmMButtonUp, NotifyIconAction::None},
      {kWmMouseMove, NotifyIconAction::None},
      {kWmContextMenu, NotifyIconAction::None},
      {0x0400, NotifyIconAction::None},  // NIN_SELECT, which follows the left release in version 4
      {0, NotifyIconAction::None},
  };
  for (const auto& c : cases) EXPECT_EQ(notify_icon_action(c.lparam), c.action) << std::hex << c.lparam;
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

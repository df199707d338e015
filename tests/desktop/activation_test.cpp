// What reaches the window's present from the request that brought it forward: the launch's token,
// carried in the handover, and the event time or token a tray host gave.
#include <gtest/gtest.h>

#include "desktop/activation.hpp"
#include "desktop/handover.hpp"

namespace {

using tovi::desktop::Activation;

TEST(Activation, ALaunchTakesTheWaylandTokenElseTheStartupId) {
  struct Case {
    const char* xdg_activation_token;
    const char* desktop_startup_id;
    const char* token;
  } cases[] = {
      {"wl-token", "x11-id_TIME42", "wl-token"},
      {nullptr, "x11-id_TIME42", "x11-id_TIME42"},
      {"", "x11-id_TIME42", "x11-id_TIME42"},
      {"wl-token", nullptr, "wl-token"},
      {nullptr, nullptr, ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tovi::desktop::launch_token(c.xdg_activation_token, c.desktop_startup_id), c.token)
        << (c.xdg_activation_token ? c.xdg_activation_token : "(unset)") << " / "
        << (c.desktop_startup_id ? c.desktop_startup_id : "(unset)");
  }
}

TEST(Activation, TheHandoverCarriesTheLaunchTokenAndOlderHandoversStillRead) {
  tovi::desktop::Handover sent{{"tovi"}, "/home/op", "wl-token"};
  auto back = tovi::desktop::decode_handover(tovi::desktop::encode_handover(sent));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->activation_token, "wl-token");

  auto older = tovi::desktop::decode_handover(R"({"args":["tovi"],"cwd":"/"})");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->activation_token, "");
  EXPECT_FALSE(tovi::desktop::decode_handover(R"({"args":[],"cwd":"/","activationToken":7})"));
}

TEST(Activation, ThePresentTakesWhatTheLastRequestNotedOnce) {
  EXPECT_EQ(tovi::desktop::take_activation(), Activation{});
  tovi::desktop::note_activation({0, "sni-token"});
  tovi::desktop::note_activation({1234, {}});  // a later click replaces the earlier request
  EXPECT_EQ(tovi::desktop::take_activation(), (Activation{1234, {}}));
  EXPECT_EQ(tovi::desktop::take_activation(), Activation{});
}

}  // namespace

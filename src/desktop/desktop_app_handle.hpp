// The application handle of the windowed client: events go to the page through the main thread,
// exit ends the event loop, states live in the handle's registry.
#pragma once

#include "handle/app_handle.hpp"

namespace tovi::desktop {

class DesktopApp;

class DesktopAppHandle final : public AppHandle {
 public:
  DesktopAppHandle() = default;
  // Done once by the build, before any other thread can see the handle.
  void attach(DesktopApp* app, AppIdentity identity);

  const AppIdentity& identity() const override { return identity_; }
  Expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override;
  Expected<void, std::string> show_toast(std::string_view title, std::string_view body) override;
  Expected<void, std::string> show_toast_in_place(std::string_view tag, std::string_view title,
                                                  std::string_view body) override;
  void exit(int code) override;
  rt::Runtime& runtime() override;

  DesktopApp& app() const { return *app_; }

 private:
  DesktopApp* app_ = nullptr;
  AppIdentity identity_;
};

}  // namespace tovi::desktop

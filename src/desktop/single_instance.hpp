// The single-instance plugin: the first launch of an identifier listens for later ones and runs
// their callback on the main thread; a later launch hands over and ends with exit code 0 before
// any window exists. The meeting point is the back end's (src/desktop/gtk/single_instance.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plugin.hpp"
#include "handle/app_handle.hpp"

namespace tovi::desktop {

class SingleInstance final : public Plugin {
 public:
  using Callback = std::function<void(const std::shared_ptr<AppHandle>&, const std::vector<std::string>& args,
                                      const std::string& cwd)>;

  explicit SingleInstance(Callback callback);
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  Expected<void, std::string> initialize(DesktopApp& app) override;
  void on_exit(DesktopApp& app) override;

 private:
  // Where later launches find this one, while it listens.
  struct Listener;

  Callback callback_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tovi::desktop

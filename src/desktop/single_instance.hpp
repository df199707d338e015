// The single-instance plugin: the first launch of an identifier listens for later ones and runs
// their callback on the main thread; a later launch hands over and ends with exit code 0 before
// any window exists.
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

  explicit SingleInstance(Callback callback) : callback_(std::move(callback)) {}
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  Expected<void, std::string> initialize(DesktopApp& app) override;
  void on_exit(DesktopApp& app) override;

 private:
  void accept_ready(DesktopApp& app);

  Callback callback_;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
};

}  // namespace tovi::desktop

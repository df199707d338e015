// The updater's page commands on top of the update service: "check", "download", "install" and
// "download_and_install". Each call runs on a worker thread of its own and answers the page when it
// is done; an update that "check" finds is kept as a resource the page names by number ("rid"), and
// download progress goes to the page's channel ("onEvent").
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/resources.hpp"
#include "desktop/updater/service.hpp"
#include "handle/invocation.hpp"

namespace tovi::updater {

class UpdaterCommands {
 public:
  struct Host {
    desktop::ResourceTable* resources = nullptr;
    // A sender for the progress channel with that number of the calling window's page; messages
    // keep their order.
    std::function<std::function<void(const nlohmann::json&)>(const std::string& window_label,
                                                             unsigned long channel_id)>
        channel;
    // The install step (platform::install_update).
    Installer install;
  };

  UpdaterCommands(std::shared_ptr<const UpdateService> service, Host host);
  ~UpdaterCommands();
  UpdaterCommands(const UpdaterCommands&) = delete;
  UpdaterCommands& operator=(const UpdaterCommands&) = delete;

  // `command` without its family. False: not an updater command (the call is left alone).
  bool handle(std::string_view command, Invocation& call);

  // Running transfers end soon as stopped; returns when every worker has finished. Later calls
  // are refused.
  void stop();

 private:
  struct Job {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // Runs `work` on a thread of its own; it answers `answer` as its last step.
  void start_job(Invocation answer, std::function<void(const Invocation&)> work);

  std::shared_ptr<const UpdateService> service_;
  Host host_;
  std::atomic<bool> stopping_{false};
  std::mutex jobs_mutex_;
  std::list<Job> jobs_;
};

}  // namespace tovi::updater

// The updater's page commands: argument reading on the caller's thread, the work on a worker.
#include "desktop/updater/commands.hpp"

#include <fmt/format.h>

#include <limits>

namespace tovi::updater {

namespace {

using nlohmann::json;

// What "check" found, until the page closes it.
struct PendingUpdate {
  // Lives in the resource table under a rid and is shared with every worker that names that rid.
  explicit PendingUpdate(UpdateOffer o) : offer(std::move(o)) {}
  UpdateOffer offer;
  // Locked with try_to_lock by the download and install workers, so a second request for the same
  // update is refused at once rather than queued.
  std::mutex busy;  // one download or install of it at a time
  // Set only after a successful download, and cleared before a new download starts or after an
  // install, so install never uses a release from a failed attempt.
  std::optional<VerifiedRelease> release;
};

json metadata(desktop::ResourceTable::Rid rid, const UpdateOffer& offer, const Semver& current) {
  const ReleaseManifest& m = offer.manifest;
  // An absent date or notes becomes JSON null rather than a missing member; rawJson carries the
  // whole manifest object as published.
  return json{{"rid", rid},
              {"currentVersion", current.to_string()},
              {"version", m.version.to_string()},
              {"date", m.date ? json(*m.date) : json()},
              {"body", m.notes ? json(*m.notes) : json()},
              {"rawJson", m.raw}};
}

json download_event(const char* name, json data) {
  json event{{"event", name}};
  // A null `data` leaves the member out, so "Finished" goes out as {"event":"Finished"} alone.
  if (!data.is_null()) event["data"] = std::move(data);
  return event;
}

// The argument object's unsigned integer `key`: the value, none when absent and optional, or the
// rejection text.
Expected<std::optional<std::uint64_t>, std::string> integer_arg(const json& args, const char* key,
                                                                std::string_view command, bool required) {
  auto it = args.find(key);
  auto invalid = [&](std::string_view why) {
    return unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, command, why));
  };
  // A present null counts as absent.
  if (it == args.end() || it->is_null()) {
    // For a missing rid on "download", the text reads: invalid args `rid` for command `download`:
    // command download missing required key rid.
    if (required) return invalid(fmt::format("command {} missing required key {}", command, key));
    return std::optional<std::uint64_t>();
  }
  // Negative numbers, floats such as 3.0 and strings are refused; 3 is accepted.
  if (!it->is_number_unsigned()) return invalid("expected a non-negative integer");
  return std::optional<std::uint64_t>(it->get<std::uint64_t>());
}

}  // namespace

UpdaterCommands::UpdaterCommands(std::shared_ptr<const UpdateService> service, Host host)
    : service_(std::move(service)), host_(std::move(host)) {}

// Workers capture `this`, so they are joined here before the members they use go away.
UpdaterCommands::~UpdaterCommands() { stop(); }

void UpdaterCommands::start_job(Invocation answer, std::function<void(const Invocation&)> work) {
  std::lock_guard lock(jobs_mutex_);
  // Finished threads are joined and dropped under the lock on each new job, so the list holds only
  // running jobs and ones not yet reaped.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  Job& job = jobs_.emplace_back();
  // `job` is a std::list element, whose address stays fixed while other jobs are added or erased,
  // so the thread may keep a reference to it.
  job.thread = std::thread([&job, answer = std::move(answer), work = std::move(work)] {
    try {
      work(answer);
    } catch (const std::exception& e) {
      // Every step answers last, so a throwing step has not answered yet.
      answer.reject(e.what());
    }
    // Set after `work` has answered, so a later start_job that sees it only waits for the thread
    // to return.
    job.done = true;
  });
}

void UpdaterCommands::stop() {
  stopping_ = true;
  std::list<Job> running;
  {
    std::lock_guard lock(jobs_mutex_);
    // The list is taken under the lock and joined outside it, so start_job is not blocked for the
    // whole wait.
    running.swap(jobs_);
  }
  for (auto& job : running) job.thread.join();
}

bool UpdaterCommands::handle(std::string_view command, Invocation& call) {
  const bool check = command == "check", download = command == "download", install = command == "install",
             both = command == "download_and_install";
  if (!check && !download && !install && !both) return false;
  // Only updater commands reach this point, so foreign calls are still reported as not handled
  // after a stop.
  if (stopping_) {
    call.reject("the update service has stopped");
    return true;
  }
  if (check) {
    start_job(call, [this](const Invocation& answer) {
      // Passing the stop flag lets stop() end a running check.
      auto found = service_->check(&stopping_);
      if (!found) return answer.reject(found.error());
      // JSON null tells the page that no update is on offer.
      if (!*found) return answer.resolve("null");
      auto pending = std::make_shared<PendingUpdate>(std::move(**found));
      auto rid = host_.resources->add(pending);
      answer.resolve(metadata(rid, pending->offer, service_->settings().current_version).dump());
    });
    return true;
  }

  // Parsing without exceptions turns malformed text into a discarded value; that value, and any
  // non-object, become an empty object, so the page gets the missing-rid message instead of an
  // exception.
  json args = json::parse(call.args_json, nullptr, false);
  if (!args.is_object()) args = json::object();
  auto rid = integer_arg(args, "rid", command, true);
  if (!rid) {
    call.reject(rid.error());
    return true;
  }
  auto channel_id = integer_arg(args, "onEvent", command, false);
  if (!channel_id) {
    call.reject(channel_id.error());
    return true;
  }
  // Comparing before the cast keeps a number above the Rid type's maximum from wrapping to a
  // smaller rid that could name another update.
  auto pending = **rid <= std::numeric_limits<desktop::ResourceTable::Rid>::max()
                     ? host_.resources->get<PendingUpdate>(static_cast<desktop::ResourceTable::Rid>(**rid))
                     : nullptr;
  if (!pending) {
    call.reject(fmt::format("update {} not found: check for updates again", **rid));
    return true;
  }
  std::function<void(const json&)> send = [](const json&) {};
  // A bare install has no progress to report, so no channel is opened for it; other commands
  // without onEvent keep the no-op sender.
  if (*channel_id && !install)
    send = host_.channel(call.window_label, static_cast<unsigned long>(**channel_id));

  start_job(call, [this, pending, send, fetch = download || both,
                   install = install || both](const Invocation& answer) {
    // The answer goes out once the update is free again, so the page may go on at once.
    auto done = [&]() -> Expected<void, std::string> {
      // The service logs the failures of its own steps; these two refusals are logged here.
      auto refuse = [](std::string_view operation, std::string text) {
        log_failure(operation, text);
        return unexpected(std::move(text));
      };
      // The lock is held until the lambda returns, which happens before the answer is sent.
      std::unique_lock busy(pending->busy, std::try_to_lock);
      if (!busy)
        return refuse(fetch ? "download" : "install", "this update is already being downloaded or installed");
      if (fetch) {
        DownloadEvents events{
            [&](std::optional<std::uint64_t> length) {
              send(download_event("Started", {{"contentLength", length ? json(*length) : json()}}));
            },
            [&](std::size_t chunk) {
              send(download_event("Progress", {{"chunkLength", chunk}}));
            },
            [&] { send(download_event("Finished", nullptr)); },
        };
        // Cleared before the transfer, so a failed download leaves nothing for a later install.
        pending->release.reset();
        auto release = service_->download(pending->offer, events, &stopping_);
        if (!release) return unexpected(std::move(release.error()));
        pending->release.emplace(std::move(*release));
      }
      if (install) {
        if (!pending->release) return refuse("install", "the update has not been downloaded yet");
        // On success `installed || fetch` is true, so the release is dropped; it is kept only
        // after a failed separate install.
        auto installed = service_->install(*pending->release, host_.install);
        // The staged file is only worth keeping for another try of a separate install.
        if (installed || fetch) pending->release.reset();
        if (!installed) return installed;
      }
      return {};
    }();
    if (done) {
      answer.resolve("null");
    } else {
      answer.reject(done.error());
    }
  });
  return true;
}

}  // namespace tovi::updater

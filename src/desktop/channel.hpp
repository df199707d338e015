// An ordered progress channel to the page: messages carry their index, so the page can deliver
// them in the order they were sent even if they arrive out of order.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tovi::desktop {

class Channel {
 public:
  // Posts one script to the page's bridge world (main thread work is the sender's business).
  using Sender = std::function<void(std::string script)>;

  Channel(unsigned long id, Sender sender) : id_(id), sender_(std::move(sender)) {}

  unsigned long id() const { return id_; }
  // Any thread.
  void send(const nlohmann::json& message);

 private:
  unsigned long id_;
  std::atomic<unsigned long> next_index_{0};
  Sender sender_;
};

}  // namespace tovi::desktop

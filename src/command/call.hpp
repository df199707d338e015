// One command call inside its task: takes the command's parameters in order (each failure rejects the
// call with the channel's text and ends it), then answers with the envelope written as JSON.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/envelopes.hpp"
#include "command/arguments.hpp"
#include "handle/app_handle.hpp"
#include "handle/invocation.hpp"
#include "json/json.hpp"

namespace tovi::command {

// The rejection when a command's state is not among the managed ones.
std::string state_not_managed_text(std::string_view param, std::string_view command);

class CommandCall {
 public:
  CommandCall(std::shared_ptr<AppHandle> app, Invocation call)
      : app_(std::move(app)), call_(std::move(call)) {}

  const std::shared_ptr<AppHandle>& app() const { return app_; }

  // The managed state of type T, or null after rejecting the call.
  template <class T>
  std::shared_ptr<T> state(std::string_view param) {
    auto found = app_->state<T>();
    if (!found) reject(state_not_managed_text(param, call_.command));
    return found;
  }

  // The argument under `key`, or none after rejecting the call. The payload is parsed on the first
  // argument asked for, so commands without arguments never look at it.
  template <class T>
  std::optional<T> arg(std::string_view key) {
    if (!args_) args_ = Arguments::parse(call_.args_json);
    auto value = args_->get<T>(call_.command, key);
    if (!value) {
      reject(invalid_args_text(key, call_.command, value.error()));
      return std::nullopt;
    }
    return std::move(*value);
  }

  template <class T>
  void answer(const auth::YudaoResp<T>& envelope) {
    if (call_.resolve) call_.resolve(json::write(envelope));
  }

 private:
  void reject(std::string text) {
    if (call_.reject) call_.reject(std::move(text));
  }

  std::shared_ptr<AppHandle> app_;
  Invocation call_;
  std::optional<Arguments> args_;
};

}  // namespace tovi::command

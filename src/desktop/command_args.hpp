// Reading the argument object of a framework or plugin command; a missing or mistyped argument
// rejects the call with "invalid args `{}` for command `{}`: {}".
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "desktop/grant.hpp"
#include "handle/invocation.hpp"

namespace tovi::desktop {

class CommandArgs {
 public:
  explicit CommandArgs(Invocation& call)
      : call_(call),
        name_(CommandName::parse(call.command).command),
        args_(nlohmann::json::parse(call.args_json, nullptr, false)) {
    if (!args_.is_object()) args_ = nlohmann::json::object();
  }

  // The value, or nothing after rejecting the call.
  template <class T>
  std::optional<T> required(const char* key) {
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) {
      reject(key, fmt::format("command {} missing required key {}", name_, key));
      return std::nullopt;
    }
    return convert<T>(key, *it);
  }
  // Nothing when absent (not an error); nothing after rejecting the call when mistyped.
  template <class T>
  std::optional<T> optional(const char* key, bool& failed) {
    failed = false;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    auto value = convert<T>(key, *it);
    failed = !value.has_value();
    return value;
  }
  const nlohmann::json& raw() const { return args_; }

 private:
  template <class T>
  std::optional<T> convert(const char* key, const nlohmann::json& value) {
    try {
      if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (!value.is_number_integer())
          throw nlohmann::json::type_error::create(302, "expected an integer", nullptr);
      }
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      reject(key, e.what());
      return std::nullopt;
    }
  }
  void reject(const char* key, const std::string& why) {
    call_.reject(fmt::format("invalid args `{}` for command `{}`: {}", key, name_, why));
  }

  Invocation& call_;
  std::string name_;
  nlohmann::json args_;
};

}  // namespace tovi::desktop

// The argument object of one command call: parsed once from the call's JSON text, then read key by
// key with the strict reader, each failure worded as the command channel's rejection reason.
//
// Duplicate keys are refused, at every depth: the page never sends them, and a payload that says two
// things for one key has no one meaning to act on.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "util/expected.hpp"

namespace tovi::command {

class Arguments {
 public:
  // Never fails: a payload that cannot be read keeps its fault until an argument is asked for, so
  // that commands without arguments run whatever they were given.
  static Arguments parse(std::string_view args_json);

  // The value under `key` read as T, or the reason the call must be refused: the payload's own
  // fault, "command {} missing required key {}", or the reader's message for the value.
  template <class T>
  Expected<T, std::string> get(std::string_view command, std::string_view key) const {
    auto found = find(command, key);
    if (!found) return unexpected(std::move(found.error()));
    auto value = json::read_value<T>(**found);
    if (!value) return unexpected(std::move(value.error().message));
    return std::move(*value);
  }

 private:
  Expected<const json::Value*, std::string> find(std::string_view command, std::string_view key) const;

  Expected<json::Value, json::ReadError> payload_ = json::Value();
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace tovi::command

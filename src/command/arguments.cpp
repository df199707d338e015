// Strict parse of the argument payload: like the "any JSON value" reader, but an object that names a
// key twice is a fault instead of letting the last member win.
#include "command/arguments.hpp"

#include <memory>

namespace tovi::command {
namespace {

struct StrictValue {
  json::Value value;
};

std::unique_ptr<json::Frame> open_strict(json::Value& out, json::Container c);

class StrictValueFrame final : public json::Frame {
 public:
  explicit StrictValueFrame(json::Value& target) : target_(target) {}

  bool key(std::string& key, json::ReadContext& ctx) override {
    if (target_.contains(key)) return ctx.duplicate_field(key);
    slot_ = &target_[std::move(key)];
    return true;
  }
  bool scalar(json::Scalar& v, json::ReadContext&) override {
    json::assign_scalar(next_slot(), v);
    return true;
  }
  std::unique_ptr<json::Frame> open(json::Container c, json::ReadContext&) override {
    return open_strict(next_slot(), c);
  }
  bool close(json::ReadContext&) override { return true; }

 private:
  json::Value& next_slot() {
    if (target_.is_array()) {
      // A nested frame has closed before the next element is appended, so references stay valid.
      target_.push_back(json::Value());
      return target_.back();
    }
    return *slot_;
  }

  json::Value& target_;
  json::Value* slot_ = nullptr;
};

std::unique_ptr<json::Frame> open_strict(json::Value& out, json::Container c) {
  out = c == json::Container::object ? json::Value::object() : json::Value::array();
  return std::make_unique<StrictValueFrame>(out);
}

}  // namespace
}  // namespace tovi::command

namespace tovi::json {

template <>
struct Codec<command::StrictValue> {
  static bool read_scalar(command::StrictValue& out, Scalar& v, ReadContext&) {
    assign_scalar(out.value, v);
    return true;
  }
  static std::unique_ptr<Frame> read_container(command::StrictValue& out, Container c, ReadContext&) {
    return command::open_strict(out.value, c);
  }
};

}  // namespace tovi::json

namespace tovi::command {

Arguments Arguments::parse(std::string_view args_json) {
  Arguments args;
  auto parsed = json::read<StrictValue>(args_json);
  if (parsed) {
    args.payload_ = std::move(parsed->value);
  } else {
    args.payload_ = unexpected(std::move(parsed.error()));
  }
  return args;
}

Expected<const json::Value*, std::string> Arguments::find(std::string_view command,
                                                          std::string_view key) const {
  if (!payload_) return unexpected(payload_.error().message);
  // Only an object has keys; any other payload lacks every argument.
  if (payload_->is_object()) {
    auto it = payload_->find(key);
    if (it != payload_->end()) return &*it;
  }
  return unexpected(fmt::format("command {} missing required key {}", command, key));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace tovi::command

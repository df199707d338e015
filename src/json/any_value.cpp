// Reading and writing "any JSON value" payloads and undeclared members. Objects are nlohmann's
// sorted maps: members come out in ascending byte order and a repeated key keeps its last value.
#include <utility>

#include "json/codecs.hpp"

namespace tovi::json {
namespace {

class ValueFrame final : public Frame {
 public:
  explicit ValueFrame(Value& target) : target_(target) {}

  bool key(std::string& key, ReadContext&) override {
    // operator[] keeps the slot of an earlier equal key, so the last value wins.
    slot_ = &target_[std::move(key)];
    return true;
  }
  bool scalar(Scalar& v, ReadContext&) override {
    assign_scalar(next_slot(), v);
    return true;
  }
  std::unique_ptr<Frame> open(Container c, ReadContext&) override { return open_value_frame(next_slot(), c); }
  bool close(ReadContext&) override { return true; }

 private:
  Value& next_slot() {
    if (target_.is_array()) {
      // Elements are appended one at a time and never after a nested frame closes its own,
      // so the reference handed to a nested frame stays valid while it reads.
      target_.push_back(Value());
      return target_.back();
    }
    return *slot_;
  }

  Value& target_;
  Value* slot_ = nullptr;
};

}  // namespace

void assign_scalar(Value& out, Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::null:
      out = nullptr;
      break;
    case Scalar::Kind::boolean:
      out = v.boolean;
      break;
    case Scalar::Kind::integer:
      out = v.integer;
      break;
    case Scalar::Kind::unsigned_integer:
      out = v.unsigned_integer;
      break;
    case Scalar::Kind::floating:
      out = v.floating;
      break;
    case Scalar::Kind::string:
      out = std::move(*v.string);
      break;
  }
}

std::unique_ptr<Frame> open_value_frame(Value& out, Container c) {
  out = c == Container::object ? Value::object() : Value::array();
  return std::make_unique<ValueFrame>(out);
}

void write_value(const Value& value, std::string& out) {
  switch (value.type()) {
    case Value::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_value(member, out);
      }
      out.push_back('}');
      break;
    }
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& element : value.get_ref<const Value::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(element, out);
      }
      out.push_back(']');
      break;
    }
    case Value::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      break;
    case Value::value_t::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      break;
    case Value::value_t::number_integer:
      write_integer(out, value.get<std::int64_t>());
      break;
    case Value::value_t::number_unsigned:
      write_integer(out, value.get<std::uint64_t>());
      break;
    case Value::value_t::number_float:
      write_double(out, value.get<double>());
      break;
    case Value::value_t::null:
    case Value::value_t::binary:
    case Value::value_t::discarded:
      out.append("null");
      break;
  }
}

}  // namespace tovi::json

// The event handler behind every strict read, whichever lexer feeds it. Each open container owns
// one frame on a stack, so the stack height is the nesting depth; nothing is kept of a value once
// its frame has consumed it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/frame.hpp"
#include "json/write.hpp"

namespace tovi::json::detail {

class EventHandler {
 public:
  EventHandler(Frame& root, ReadContext& ctx) : root_(root), ctx_(ctx) { stack_.reserve(16); }

  bool null() {
    Scalar v;
    return value(v);
  }
  bool boolean(bool b) {
    Scalar v;
    v.kind = Scalar::Kind::boolean;
    v.boolean = b;
    return value(v);
  }
  bool number_integer(std::int64_t i) {
    Scalar v;
    v.kind = Scalar::Kind::integer;
    v.integer = i;
    return value(v);
  }
  bool number_unsigned(std::uint64_t u) {
    Scalar v;
    v.kind = Scalar::Kind::unsigned_integer;
    v.unsigned_integer = u;
    return value(v);
  }
  bool number_float(double d, const std::string& raw) {
    Scalar v;
    v.kind = Scalar::Kind::floating;
    v.floating = d;
    v.raw = raw;
    return value(v);
  }
  bool string(std::string& s) {
    Scalar v;
    v.kind = Scalar::Kind::string;
    v.string = &s;
    return value(v);
  }
  bool binary(Value::binary_t&) { return ctx_.fail("unexpected binary value"); }

  bool start_object(std::size_t) { return open(Container::object); }
  bool start_array(std::size_t) { return open(Container::array); }
  bool key(std::string& k) { return top().key(k, ctx_); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; its text already names the
    // line and column, except for number overflow, which gets ours.
    std::string_view what = ex.what();
    if (auto tag_end = what.find("] "); what.starts_with("[json.exception.") && tag_end != what.npos) {
      what.remove_prefix(tag_end + 2);
    }
    // Its "last read" excerpt may end inside a multi-byte character.
    std::string text;
    append_utf8_lossy(text, what);
    if (text.find(" at line ") != text.npos) return ctx_.fail_positioned(std::move(text));
    return ctx_.fail(text);
  }

 private:
  Frame& top() { return stack_.empty() ? root_ : *stack_.back(); }

  bool value(Scalar& v) { return top().scalar(v, ctx_); }

  bool open(Container c) {
    if (stack_.size() >= kMaxDepth) return ctx_.fail("recursion limit exceeded");
    std::unique_ptr<Frame> frame = top().open(c, ctx_);
    if (!frame) return false;
    stack_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    bool ok = stack_.back()->close(ctx_);
    stack_.pop_back();
    return ok;
  }

  Frame& root_;
  ReadContext& ctx_;
  std::vector<std::unique_ptr<Frame>> stack_;
};

}  // namespace tovi::json::detail

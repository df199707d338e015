// Drives a root frame from JSON text (through nlohmann's SAX lexer) or from an already parsed
// value, enforcing the nesting limit and the end-of-input rule on the way.
#pragma once

#include <optional>
#include <string_view>

#include "json/frame.hpp"
#include "json/read_error.hpp"

namespace tovi::json::detail {

// Reads exactly one JSON value from `text` into `root` (optional white space around it).
std::optional<ReadError> read_text(std::string_view text, Frame& root);

// Reads well-formed `text` into `root` with a faster lexer of our own. False at the first fault of
// any kind, without a message and with `root` partly filled: read the text again into a fresh
// root with read_text, which names the fault.
bool try_read_text(std::string_view text, Frame& root);

// Feeds the events of `value` to `root`, as if `value` had been read from text.
std::optional<ReadError> read_parsed(const Value& value, Frame& root);

// The frame for the top-level value: hands it to T's codec.
template <class T, class C>
class RootFrame final : public Frame {
 public:
  explicit RootFrame(T& out) : out_(out) {}
  bool key(std::string&, ReadContext&) override { return true; }
  bool scalar(Scalar& v, ReadContext& ctx) override { return C::read_scalar(out_, v, ctx); }
  std::unique_ptr<Frame> open(Container c, ReadContext& ctx) override {
    return C::read_container(out_, c, ctx);
  }
  bool close(ReadContext&) override { return true; }

 private:
  T& out_;
};

}  // namespace tovi::json::detail

// The SAX handler behind every strict read. Each open container owns one frame on a stack, so the
// stack height is the nesting depth; nothing is kept of a value once its frame has consumed it.
#include "json/sax_reader.hpp"

#include <exception>
#include <vector>

#include "json/write.hpp"

namespace tovi::json::detail {
namespace {

class Handler {
 public:
  Handler(Frame& root, ReadContext& ctx) : root_(root), ctx_(ctx) { stack_.reserve(16); }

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

// A char iterator that publishes how far the lexer has read, so faults found by the frames can
// name a line and column. Copies share the one cursor.
class TrackedIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator() = default;
  explicit TrackedIterator(const char** cursor) : cursor_(cursor) {}
  explicit TrackedIterator(const char* fixed) : fixed_(fixed) {}

  reference operator*() const { return **cursor_; }
  TrackedIterator& operator++() {
    ++*cursor_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const TrackedIterator& a, const TrackedIterator& b) { return a.get() == b.get(); }

 private:
  const char* get() const { return cursor_ ? *cursor_ : fixed_; }

  const char** cursor_ = nullptr;
  const char* fixed_ = nullptr;
};

std::optional<ReadError> result(ReadContext& ctx, bool parsed) {
  if (ctx.failed()) return ReadError{std::move(ctx.message())};
  if (!parsed) return ReadError{"malformed JSON"};
  return std::nullopt;
}

bool feed(const Value& v, Handler& h) {
  switch (v.type()) {
    case Value::value_t::null:
      return h.null();
    case Value::value_t::boolean:
      return h.boolean(v.get<bool>());
    case Value::value_t::number_integer:
      return h.number_integer(v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return h.number_unsigned(v.get<std::uint64_t>());
    case Value::value_t::number_float:
      return h.number_float(v.get<double>(), std::string());
    case Value::value_t::string: {
      std::string copy = v.get<std::string>();
      return h.string(copy);
    }
    case Value::value_t::object: {
      if (!h.start_object(v.size())) return false;
      for (const auto& [key, member] : v.items()) {
        std::string k = key;
        if (!h.key(k) || !feed(member, h)) return false;
      }
      return h.end_object();
    }
    case Value::value_t::array: {
      if (!h.start_array(v.size())) return false;
      for (const Value& element : v) {
        if (!feed(element, h)) return false;
      }
      return h.end_array();
    }
    case Value::value_t::binary: {
      Value::binary_t bytes;
      return h.binary(bytes);
    }
    case Value::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace

std::optional<ReadError> read_text(std::string_view text, Frame& root) {
  const char* cursor = text.data();
  ReadContext ctx(text.data(), &cursor);
  // nlohmann skips a byte order mark; a strict reader takes only white space before the value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    ++cursor;
    ctx.fail("expected value");
    return result(ctx, false);
  }
  try {
    Handler handler(root, ctx);
    bool parsed =
        Value::sax_parse(TrackedIterator(&cursor), TrackedIterator(text.data() + text.size()), &handler,
                         Value::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
    return result(ctx, parsed);
  } catch (const std::exception& e) {
    // Only allocation failures can get here; keep them a value like every other fault.
    return ReadError{e.what()};
  }
}

std::optional<ReadError> read_parsed(const Value& value, Frame& root) {
  ReadContext ctx;
  try {
    Handler handler(root, ctx);
    bool parsed = feed(value, handler);
    return result(ctx, parsed);
  } catch (const std::exception& e) {
    return ReadError{e.what()};
  }
}

}  // namespace tovi::json::detail

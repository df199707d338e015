// The strict reader on nlohmann's SAX lexer, and the replay of an already parsed value.
#include "json/sax_reader.hpp"

#include <exception>

#include "json/event_handler.hpp"
#include "json/write.hpp"

namespace tovi::json::detail {
namespace {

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

bool feed(const Value& v, EventHandler& h) {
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
    EventHandler handler(root, ctx);
    bool parsed =
        Value::sax_parse(TrackedIterator(&cursor), TrackedIterator(text.data() + text.size()), &handler,
                         Value::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
    // nlohmann's lexer takes a NUL byte for the end of the input and would accept "1\0anything".
    // Inside a string it is refused already, so any NUL left in a text it accepted trails the value.
    if (const auto nul = text.find('\0'); parsed && nul != text.npos) {
      cursor = text.data() + nul;
      ctx.fail("unexpected NUL byte after the value");
    }
    return result(ctx, parsed);
  } catch (const std::exception& e) {
    // Only allocation failures can get here; keep them a value like every other fault.
    return ReadError{e.what()};
  }
}

std::optional<ReadError> read_parsed(const Value& value, Frame& root) {
  ReadContext ctx;
  try {
    EventHandler handler(root, ctx);
    bool parsed = feed(value, handler);
    return result(ctx, parsed);
  } catch (const std::exception& e) {
    return ReadError{e.what()};
  }
}

}  // namespace tovi::json::detail

// How each field type is read from reader events and written as compact JSON: texts, booleans,
// range-checked integers, doubles, optional values, lists, any JSON value and the unit payload.
// Records get theirs from record.hpp.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/frame.hpp"
#include "json/unit.hpp"
#include "json/write.hpp"

namespace tovi::json {

// Specialised per type with:
//   static bool read_scalar(T&, Scalar&, ReadContext&);
//   static std::unique_ptr<Frame> read_container(T&, Container, ReadContext&);
//   static void write(const T&, std::string&);
// Write-only types (request bodies, borrowed texts) leave out the two readers.
template <class T>
struct Codec;

namespace detail {

// The type name handed to the error reporters.
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
}

// A number with neither fraction nor exponent that the lexer could only hold as a double.
inline bool written_as_integer(std::string_view raw) {
  if (raw.empty()) return false;
  return raw.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace detail

// Integers are checked against I's range and reported as invalid values when outside it, never
// truncated.
template <class I>
requires(std::same_as<I, std::int32_t> || std::same_as<I, std::int64_t> ||
         std::same_as<I, std::uint32_t>) struct Codec<I> {
  static bool read_scalar(I& out, Scalar& v, ReadContext& ctx) {
    constexpr std::string_view name = detail::integer_name<I>();
    switch (v.kind) {
      case Scalar::Kind::integer:
        // An integer 3000000000 fails for i32, whose max is 2147483647; -1 fails for u32, whose
        // min casts to 0.
        if (v.integer < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            v.integer > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
          return ctx.invalid_value(v, name);
        }
        out = static_cast<I>(v.integer);
        return true;
      case Scalar::Kind::unsigned_integer:
        // Only the upper bound is checked: an unsigned value can never be below min.
        if (v.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          return ctx.invalid_value(v, name);
        }
        out = static_cast<I>(v.unsigned_integer);
        return true;
      case Scalar::Kind::floating:
        // A number like 99999999999999999999, written as an integer but held as a double, is
        // reported as out of range rather than as the wrong type.
        if (detail::written_as_integer(v.raw)) return ctx.integer_out_of_range(v.raw, name);
        return ctx.invalid_type(v, name);
      default:
        return ctx.invalid_type(v, name);
    }
  }
  // Arrays and objects are refused: the error goes to ctx and no frame is returned.
  static std::unique_ptr<Frame> read_container(I&, Container c, ReadContext& ctx) {
    ctx.invalid_type(c, detail::integer_name<I>());
    return nullptr;
  }
  static void write(I value, std::string& out) {
    if constexpr (std::is_signed_v<I>) {
      write_integer(out, static_cast<std::int64_t>(value));
    } else {
      write_integer(out, static_cast<std::uint64_t>(value));
    }
  }
};

template <>
struct Codec<double> {
  // Integers of either kind are accepted and converted, rounding those beyond 2^53 to the nearest
  // double.
  static bool read_scalar(double& out, Scalar& v, ReadContext& ctx) {
    switch (v.kind) {
      case Scalar::Kind::integer:
        out = static_cast<double>(v.integer);
        return true;
      case Scalar::Kind::unsigned_integer:
        out = static_cast<double>(v.unsigned_integer);
        return true;
      case Scalar::Kind::floating:
        out = v.floating;
        return true;
      default:
        return ctx.invalid_type(v, "f64");
    }
  }
  static std::unique_ptr<Frame> read_container(double&, Container c, ReadContext& ctx) {
    ctx.invalid_type(c, "f64");
    return nullptr;
  }
  static void write(double value, std::string& out) { write_double(out, value); }
};

template <>
struct Codec<bool> {
  static bool read_scalar(bool& out, Scalar& v, ReadContext& ctx) {
    if (v.kind != Scalar::Kind::boolean) return ctx.invalid_type(v, "a boolean");
    out = v.boolean;
    return true;
  }
  static std::unique_ptr<Frame> read_container(bool&, Container c, ReadContext& ctx) {
    ctx.invalid_type(c, "a boolean");
    return nullptr;
  }
  static void write(bool value, std::string& out) { out.append(value ? "true" : "false"); }
};

template <>
struct Codec<std::string> {
  static bool read_scalar(std::string& out, Scalar& v, ReadContext& ctx) {
    if (v.kind != Scalar::Kind::string) return ctx.invalid_type(v, "a string");
    // The lexer's text is moved out, leaving v.string moved-from.
    out = std::move(*v.string);
    return true;
  }
  static std::unique_ptr<Frame> read_container(std::string&, Container c, ReadContext& ctx) {
    ctx.invalid_type(c, "a string");
    return nullptr;
  }
  static void write(const std::string& value, std::string& out) { write_string(out, value); }
};

// Borrowed texts of request bodies: written only.
template <>
struct Codec<std::string_view> {
  static void write(std::string_view value, std::string& out) { write_string(out, value); }
};

template <>
struct Codec<Unit> {
  // Any value is accepted and dropped: scalars are ignored and containers are read through a
  // SkipFrame that stores nothing.
  static bool read_scalar(Unit&, Scalar&, ReadContext&) { return true; }
  static std::unique_ptr<Frame> read_container(Unit&, Container, ReadContext&) {
    return std::make_unique<SkipFrame>();
  }
  static void write(Unit, std::string& out) { out.append("null"); }
};

// Null is absence; anything else must be what T accepts.
template <class T>
struct Codec<std::optional<T>> {
  // Null resets; any other value emplaces a value-initialised T first, so a failed inner read
  // leaves out holding that default T.
  static bool read_scalar(std::optional<T>& out, Scalar& v, ReadContext& ctx) {
    if (v.kind == Scalar::Kind::null) {
      out.reset();
      return true;
    }
    return Codec<T>::read_scalar(out.emplace(), v, ctx);
  }
  // A container is never absence: it always emplaces and defers to T, which may refuse it.
  static std::unique_ptr<Frame> read_container(std::optional<T>& out, Container c, ReadContext& ctx) {
    return Codec<T>::read_container(out.emplace(), c, ctx);
  }
  static void write(const std::optional<T>& value, std::string& out) {
    if (value) {
      Codec<T>::write(*value, out);
    } else {
      out.append("null");
    }
  }
};

template <class T>
class ListFrame final : public Frame {
 public:
  explicit ListFrame(std::vector<T>& out) : out_(out) {}
  bool key(std::string&, ReadContext&) override { return true; }  // arrays have no keys
  bool scalar(Scalar& v, ReadContext& ctx) override {
    // Each element is appended first and then read in place; one whose read fails stays in the
    // vector at its default value.
    return Codec<T>::read_scalar(out_.emplace_back(), v, ctx);
  }
  std::unique_ptr<Frame> open(Container c, ReadContext& ctx) override {
    // The nested frame holds a reference into out_ that another emplace_back could invalidate;
    // this frame appends only on its own events, which come after the nested frame has closed.
    return Codec<T>::read_container(out_.emplace_back(), c, ctx);
  }
  bool close(ReadContext&) override { return true; }

 private:
  std::vector<T>& out_;
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read_scalar(std::vector<T>&, Scalar& v, ReadContext& ctx) {
    return ctx.invalid_type(v, "a sequence");
  }
  static std::unique_ptr<Frame> read_container(std::vector<T>& out, Container c, ReadContext& ctx) {
    if (c != Container::array) {
      ctx.invalid_type(c, "a sequence");
      return nullptr;
    }
    // Clearing first keeps a reused vector from holding elements of an earlier read; an empty JSON
    // array gives an empty vector.
    out.clear();
    return std::make_unique<ListFrame<T>>(out);
  }
  // Compact form with no spaces: {1, 2} writes [1,2] and an empty vector writes [].
  static void write(const std::vector<T>& value, std::string& out) {
    out.push_back('[');
    bool first = true;
    for (const T& item : value) {
      if (!first) out.push_back(',');
      first = false;
      Codec<T>::write(item, out);
    }
    out.push_back(']');
  }
};

// Any JSON value, held as nlohmann's value (objects sorted by key, last duplicate winning).
void write_value(const Value& value, std::string& out);
std::unique_ptr<Frame> open_value_frame(Value& out, Container c);
void assign_scalar(Value& out, Scalar& v);

template <>
struct Codec<Value> {
  // Every scalar kind is stored as is, so reading into a Value never fails on type.
  static bool read_scalar(Value& out, Scalar& v, ReadContext&) {
    assign_scalar(out, v);
    return true;
  }
  static std::unique_ptr<Frame> read_container(Value& out, Container c, ReadContext&) {
    return open_value_frame(out, c);
  }
  static void write(const Value& value, std::string& out) { write_value(value, out); }
};

}  // namespace tovi::json

// Fault texts of the strict reader. The wording follows one pattern throughout
// ("invalid type: <found>, expected <wanted>") so log readers can grep for it.
#include <fmt/format.h>

#include <algorithm>

#include "json/frame.hpp"
#include "json/write.hpp"

namespace tovi::json {
namespace {

// Long strings are cut in fault texts so a hostile answer cannot flood the log.
constexpr std::size_t kShownStringBytes = 100;

// Cuts to at most `limit` bytes without splitting a UTF-8 character: from byte `limit` it steps
// back over continuation bytes (10xxxxxx). For example, if a three-byte character starts at byte
// 99, then bytes 100 and 101 are continuations, so the cut keeps 99 bytes.
std::string_view cut_utf8(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string describe(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::null:
      return "null";
    case Scalar::Kind::boolean:
      return v.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::integer:
      return fmt::format("integer `{}`", v.integer);
    case Scalar::Kind::unsigned_integer:
      return fmt::format("integer `{}`", v.unsigned_integer);
    // The number as the lexer wrote it is preferred, so `1.50` shows as written rather than as it
    // re-prints.
    case Scalar::Kind::floating: {
      if (!v.raw.empty()) return fmt::format("floating point `{}`", v.raw);
      std::string text;
      write_double(text, v.floating);
      return fmt::format("floating point `{}`", text);
    }
    // A null string pointer reads as empty. A cut string gets "..." inserted before the last
    // character of its quoted form.
    case Scalar::Kind::string: {
      std::string_view s = v.string ? std::string_view(*v.string) : std::string_view();
      std::string_view shown = cut_utf8(s, kShownStringBytes);
      std::string quoted;
      write_string(quoted, shown);
      if (shown.size() < s.size()) quoted.insert(quoted.size() - 1, "...");
      return "string " + quoted;
    }
  }
  // Reached only if `kind` holds a value outside the listed kinds.
  return "value";
}

std::string_view describe(Container c) { return c == Container::object ? "map" : "sequence"; }

}  // namespace

// Only the first fault is kept; later calls leave the message alone and return false. Without a
// cursor (parsed values), no position is added.
bool ReadContext::fail(std::string_view message) {
  if (failed_) return false;
  if (cursor_ == nullptr) return fail_positioned(std::string(message));
  const char* at = *cursor_;
  std::size_t line = 1 + static_cast<std::size_t>(std::count(begin_, at, '\n'));
  const char* line_start = at;
  while (line_start != begin_ && line_start[-1] != '\n') --line_start;
  return fail_positioned(fmt::format("{} at line {} column {}", message, line, at - line_start));
}

bool ReadContext::fail_positioned(std::string message) {
  if (failed_) return false;
  failed_ = true;
  message_ = std::move(message);
  // Always false, so a frame can write `return ctx.fail(...)`.
  return false;
}

bool ReadContext::invalid_type(const Scalar& found, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

bool ReadContext::invalid_type(Container found, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

bool ReadContext::invalid_value(const Scalar& found, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

// Takes the written digits, since no 64-bit value exists to describe.
bool ReadContext::integer_out_of_range(std::string_view written, std::string_view expected) {
  return fail(fmt::format("invalid value: integer `{}`, expected {}", written, expected));
}

bool ReadContext::invalid_length(std::size_t found, std::string_view expected) {
  return fail(fmt::format("invalid length {}, expected {}", found, expected));
}

bool ReadContext::duplicate_field(std::string_view key) {
  return fail(fmt::format("duplicate field `{}`", key));
}

bool ReadContext::missing_field(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }

}  // namespace tovi::json

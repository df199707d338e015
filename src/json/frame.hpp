// The event side of the strict reader: the scalar event, the context that keeps the first fault
// and its position, and the frame interface through which every open object or array is read.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovi::json {

// The "any JSON value" type: objects keep their members sorted by key, last duplicate winning.
using Value = nlohmann::json;

// The deepest nesting of arrays and objects accepted; the outermost container counts as one.
inline constexpr std::size_t kMaxDepth = 127;

enum class Container : std::uint8_t { object, array };

// One scalar JSON value as the lexer delivered it.
struct Scalar {
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string_view raw;           // the number as written (floating only; empty when unknown)
  std::string* string = nullptr;  // the unescaped text (string only); readers may move from it
};

// Keeps the first fault of one read. Text reads know where the lexer stands, so faults carry
// "at line L column C"; reads of an already parsed value have no position to give.
class ReadContext {
 public:
  ReadContext() = default;
  ReadContext(const char* begin, const char* const* cursor) : begin_(begin), cursor_(cursor) {}

  // Records `message` (with the position, when known) unless a fault is already held; always false.
  bool fail(std::string_view message);
  // Records a fault whose text already names its position.
  bool fail_positioned(std::string message);

  bool invalid_type(const Scalar& found, std::string_view expected);
  bool invalid_type(Container found, std::string_view expected);
  bool invalid_value(const Scalar& found, std::string_view expected);
  // An integer written without fraction or exponent that no 64-bit type holds.
  bool integer_out_of_range(std::string_view written, std::string_view expected);
  bool invalid_length(std::size_t found, std::string_view expected);
  bool duplicate_field(std::string_view key);
  bool missing_field(std::string_view key);

  bool failed() const noexcept { return failed_; }
  std::string& message() noexcept { return message_; }

 private:
  std::string message_;
  bool failed_ = false;
  const char* begin_ = nullptr;
  const char* const* cursor_ = nullptr;
};

// Reads the members or elements of one open object or array. The reader hands each event of the
// container's direct children to its frame; a child that is itself a container gets its own frame.
class Frame {
 public:
  virtual ~Frame() = default;
  // An object member's key, before its value.
  virtual bool key(std::string& key, ReadContext& ctx) = 0;
  // A member value or element that is a scalar.
  virtual bool scalar(Scalar& value, ReadContext& ctx) = 0;
  // A member value or element that is a container: the frame that reads it, or null after a fault.
  virtual std::unique_ptr<Frame> open(Container kind, ReadContext& ctx) = 0;
  // The end of this frame's own container.
  virtual bool close(ReadContext& ctx) = 0;
};

// Consumes a value nobody wants; the lexer has already checked that it is well formed.
class SkipFrame final : public Frame {
 public:
  bool key(std::string&, ReadContext&) override { return true; }
  bool scalar(Scalar&, ReadContext&) override { return true; }
  std::unique_ptr<Frame> open(Container, ReadContext&) override { return std::make_unique<SkipFrame>(); }
  bool close(ReadContext&) override { return true; }
};

}  // namespace tovi::json

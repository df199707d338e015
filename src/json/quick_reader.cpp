// A lexer of our own for the common case of well-formed input. nlohmann's lexer takes every byte
// through an iterator and appends it to its token one at a time; this one copies runs of plain
// characters at once, which halves the time to read a page of a hundred rows. It gives up at the
// first thing it does not like, without a message: the caller then reads the text again with the
// nlohmann-based reader, which names the fault. So it must never accept what that reader refuses,
// and for what both accept it must hand the event handler exactly the same events.
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>

#include "json/event_handler.hpp"
#include "json/sax_reader.hpp"
#include "json/write.hpp"
#include "util/hex.hpp"

namespace tovi::json::detail {
namespace {

constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class QuickReader {
 public:
  QuickReader(std::string_view text, EventHandler& handler)
      : text_(text), p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

  bool run() {
    skip_space();
    if (!value()) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  bool at(char c) const { return p_ != end_ && *p_ == c; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"':
        return string() && handler_.string(text_buffer_);
      case 't':
        return literal("true") && handler_.boolean(true);
      case 'f':
        return literal("false") && handler_.boolean(false);
      case 'n':
        return literal("null") && handler_.null();
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool object() {
    ++p_;
    return handler_.start_object(kUnknownSize) && items('}', [this] { return member(); }) &&
           handler_.end_object();
  }

  bool member() {
    if (!at('"') || !string() || !handler_.key(text_buffer_)) return false;
    skip_space();
    if (!at(':')) return false;
    ++p_;
    skip_space();
    return value();
  }

  bool array() {
    ++p_;
    return handler_.start_array(kUnknownSize) && items(']', [this] { return value(); }) &&
           handler_.end_array();
  }

  // The comma-separated items of an object or array, up to and including its closing character.
  template <class Item>
  bool items(char close, Item item) {
    skip_space();
    if (at(close)) {
      ++p_;
      return true;
    }
    for (;;) {
      if (!item()) return false;
      skip_space();
      if (!at(',')) break;
      ++p_;
      skip_space();
    }
    if (!at(close)) return false;
    ++p_;
    return true;
  }

  // The string starting at the quotation mark under the cursor, unescaped into text_buffer_.
  bool string() {
    ++p_;
    text_buffer_.clear();
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++p_;
      }
      text_buffer_.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      const std::size_t length = utf8_sequence(text_, static_cast<std::size_t>(p_ - text_.data()));
      if (length == 0) return false;
      text_buffer_.append(p_, length);
      p_ += length;
    }
  }

  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    const char c = *p_++;
    // The one-character escapes and what each stands for, in the same order.
    constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeaning = "\"\\/\b\f\n\r\t";
    if (const auto at = kEscaped.find(c); at != std::string_view::npos) {
      text_buffer_.push_back(kMeaning[at]);
      return true;
    }
    if (c != 'u') return false;
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate on its own
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(text_buffer_, unit);
    return true;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit_value(*p_++);
      if (d < 0) return false;
      out = out << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
  }

  bool digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, delivered as nlohmann does: integers
  // without sign as unsigned, with a minus sign as signed, everything else as a double with its
  // text. Integers too large for 64 bits and doubles out of range are left to the other reader.
  bool number() {
    const char* start = p_;
    const bool negative = at('-');
    if (negative) ++p_;
    if (at('0')) {
      ++p_;
    } else if (digit()) {
      while (digit()) ++p_;
    } else {
      return false;
    }
    bool integral = true;
    if (at('.')) {
      integral = false;
      ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    if (at('e') || at('E')) {
      integral = false;
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(start, p_, v);
        return ec == std::errc() && end == p_ && handler_.number_integer(v);
      }
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(start, p_, v);
      return ec == std::errc() && end == p_ && handler_.number_unsigned(v);
    }
    double v = 0;
    auto [end, ec] = std::from_chars(start, p_, v);
    if (ec != std::errc() || end != p_ || v == std::numeric_limits<double>::infinity() ||
        v == -std::numeric_limits<double>::infinity())
      return false;
    number_buffer_.assign(start, p_);
    return handler_.number_float(v, number_buffer_);
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
  EventHandler& handler_;
  std::string text_buffer_;
  std::string number_buffer_;
};

}  // namespace

bool try_read_text(std::string_view text, Frame& root) {
  ReadContext ctx;
  try {
    EventHandler handler(root, ctx);
    return QuickReader(text, handler).run() && !ctx.failed();
  } catch (const std::exception&) {
    return false;  // allocation failure: the full reader reports it
  }
}

}  // namespace tovi::json::detail

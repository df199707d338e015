// Low-level pieces of the compact JSON writer: strings, integers and floating-point numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovi::json {

// A JSON string: UTF-8 kept as is, the quotation mark, reverse solidus and control characters
// escaped. Bytes that are not valid UTF-8 become U+FFFD, so the output is always valid JSON.
void write_string(std::string& out, std::string_view text);

// Length of the valid multi-byte UTF-8 sequence starting at s[i], or 0 when there is none there.
std::size_t utf8_sequence(std::string_view s, std::size_t i);

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view text);

void write_integer(std::string& out, std::int64_t value);
void write_integer(std::string& out, std::uint64_t value);

// Shortest text that reads back as the same double, with ".0" on integral values (12 -> 12.0,
// 1e22 -> 1e22, 1e-7 -> 1e-7); null when the value is not finite.
void write_double(std::string& out, double value);

}  // namespace tovi::json

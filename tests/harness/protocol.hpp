// The harness's line protocol: reading one request line, and writing answers, rejections, events,
// toasts and line errors as single JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "json/frame.hpp"

namespace tovi::harness {

struct Request {
  json::Value id;  // an integer, written back as it came
  std::string cmd;
  std::string args_json;  // "{}" when the line has no "args"
};

// The request, or the text of the {"error": ...} line it gets.
std::variant<Request, std::string> parse_request_line(std::string_view line);

std::string answer_line(const json::Value& id, std::string_view answer_json);
std::string rejected_line(const json::Value& id, std::string_view text);
std::string event_line(std::string_view name, const json::Value& payload);
std::string toast_line(std::string_view title, std::string_view body);
std::string error_line(std::string_view text);

}  // namespace tovi::harness

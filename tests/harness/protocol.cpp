#include "protocol.hpp"

#include "json/json.hpp"

namespace tovi::harness {

std::variant<Request, std::string> parse_request_line(std::string_view line) {
  auto parsed = json::read<json::Value>(line);
  if (!parsed) return parsed.error().message;
  if (!parsed->is_object()) return std::string(R"(expected an object with "id", "cmd" and "args")");
  auto id = parsed->find("id");
  if (id == parsed->end() || !id->is_number_integer()) return std::string(R"("id" must be an integer)");
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) return std::string(R"("cmd" must be a string)");
  Request request;
  request.id = *id;
  request.cmd = cmd->get<std::string>();
  auto args = parsed->find("args");
  request.args_json = args == parsed->end() ? "{}" : json::write(*args);
  return request;
}

std::string answer_line(const json::Value& id, std::string_view answer_json) {
  // Answers run to tens of kilobytes: built in one buffer, copied once.
  const std::string head = R"({"id":)" + json::write(id) + R"(,"answer":)";
  std::string line;
  line.reserve(head.size() + answer_json.size() + 2);  // room for the newline the writer adds
  line.append(head).append(answer_json).push_back('}');
  return line;
}

std::string rejected_line(const json::Value& id, std::string_view text) {
  return R"({"id":)" + json::write(id) + R"(,"rejected":)" + json::write(std::string(text)) + "}";
}

std::string event_line(std::string_view name, const json::Value& payload) {
  return R"({"event":)" + json::write(std::string(name)) + R"(,"payload":)" + json::write(payload) + "}";
}

std::string toast_line(std::string_view title, std::string_view body) {
  return R"({"toast":{"title":)" + json::write(std::string(title)) + R"(,"body":)" +
         json::write(std::string(body)) + "}}";
}

std::string error_line(std::string_view text) {
  return R"({"error":)" + json::write(std::string(text)) + "}";
}

}  // namespace tovi::harness

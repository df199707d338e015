// Checking one web message from the page against its source and the window grant.
#include "desktop/web_message.hpp"

#include <nlohmann/json.hpp>

#include "desktop/webview_request.hpp"

namespace tovi::desktop {

WebMessageVerdict check_web_message(const WindowGrant& grant, std::string_view window_label,
                                    const WebMessageSource& source, std::string_view message) {
  // Frames never get an answer: the reply channel reaches the top document only.
  if (!source.top_frame) return WebMessageIgnored{};
  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  if (!call.is_object()) return WebMessageIgnored{};
  auto id = call.find("id");
  if (id == call.end() || !id->is_number()) return WebMessageIgnored{};
  std::string id_json = id->dump();

  auto cmd = call.find("cmd");
  auto args = call.find("args");
  if (cmd == call.end() || !cmd->is_string() || args == call.end() || !args->is_string()) {
    return WebMessageRefused{web_message_reply_error(id_json, "malformed bridge message")};
  }
  std::string command = cmd->get<std::string>();
  // Only the local origin calls anything; the grant then knows it by its portable name.
  if (!local_origin_path(source.uri))
    return WebMessageRefused{web_message_reply_error(id_json, acl_error(command))};
  std::string origin(kLocalOrigin);
  if (auto refused = check_command(grant, command, origin, window_label)) {
    return WebMessageRefused{web_message_reply_error(id_json, *refused)};
  }
  return WebMessageCall{std::move(id_json), std::move(command), args->get<std::string>(), std::move(origin)};
}

std::string web_message_reply_value(std::string_view id_json, std::string_view value_json) {
  return std::string(R"({"id":)").append(id_json).append(R"(,"ok":true,"value":)").append(value_json) + "}";
}

std::string web_message_reply_error(std::string_view id_json, std::string_view error) {
  return std::string(R"({"id":)")
             .append(id_json)
             .append(R"(,"ok":false,"error":)")
             .append(nlohmann::json(std::string(error))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
         "}";
}

}  // namespace tovi::desktop

// The handover's JSON form: {"args":[...],"cwd":"...","activationToken":"..."} (the token only when
// there is one).
#include "desktop/handover.hpp"

#include <nlohmann/json.hpp>

namespace tovi::desktop {

// The token key is written only when the token is non-empty, so an empty token and a missing key
// decode the same. Keys come out in nlohmann's default sorted order.
std::string encode_handover(const Handover& handover) {
  nlohmann::json j{{"args", handover.args}, {"cwd", handover.cwd}};
  if (!handover.activation_token.empty()) j["activationToken"] = handover.activation_token;
  return j.dump();
}

Expected<Handover, std::string> decode_handover(std::string_view text) {
  // Parsing with exceptions off turns bad text into a discarded value, which is not an object and
  // so is refused by the next check.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array() || !j.contains("cwd") ||
      !j["cwd"].is_string()) {
    return unexpected(std::string("malformed handover"));
  }
  Handover h;
  // A single non-string argument refuses the whole handover; no partial list is kept.
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return unexpected(std::string("malformed handover"));
    h.args.push_back(a.get<std::string>());
  }
  h.cwd = j["cwd"].get<std::string>();
  // A missing token leaves it empty. Keys other than the three read here are ignored.
  if (j.contains("activationToken")) {
    if (!j["activationToken"].is_string()) return unexpected(std::string("malformed handover"));
    h.activation_token = j["activationToken"].get<std::string>();
  }
  return h;
}

}  // namespace tovi::desktop

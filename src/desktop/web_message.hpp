// Page calls arriving as WebView2 web messages. The bridge script posts each "tovi:invoke" call as
// the text {"id":<number>,"cmd":<text>,"args":<the argument object as JSON text>}; the origin is
// never taken from the message but from the web view's record of the sending document, and only
// the top frame is heard. Answers go back as the text that the page's "tovi:reply" event carries:
// {"id":...,"ok":true,"value":...} or {"id":...,"ok":false,"error":"..."}.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "desktop/grant.hpp"

namespace tovi::desktop {

struct WebMessageSource {
  std::string_view uri;  // the sending document's URI, as the web view reports it
  bool top_frame = true;
};

// Dropped without an answer: a frame's message, or one without a numeric id to answer to.
struct WebMessageIgnored {};
// Refused: `reply` goes back to the page as it is.
struct WebMessageRefused {
  std::string reply;
};
// A call that passed the window grant, for the command layer.
struct WebMessageCall {
  std::string id_json;  // the page's call id, to answer with
  std::string command;
  std::string args_json;
  std::string origin;  // kLocalOrigin: calls reach here from the local origin only
};
using WebMessageVerdict = std::variant<WebMessageIgnored, WebMessageRefused, WebMessageCall>;

WebMessageVerdict check_web_message(const WindowGrant& grant, std::string_view window_label,
                                    const WebMessageSource& source, std::string_view message);

// The reply texts; `id_json` as WebMessageCall carries it, `value_json` any JSON text.
std::string web_message_reply_value(std::string_view id_json, std::string_view value_json);
std::string web_message_reply_error(std::string_view id_json, std::string_view error);

}  // namespace tovi::desktop

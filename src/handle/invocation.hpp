// One call from the page to the core, as the desktop layer hands it to the command handler. Kept free
// of GTK and WebKit so the command layer and the headless harness share it.
#pragma once

#include <functional>
#include <string>

namespace tovi {

struct Invocation {
  std::string command;
  std::string args_json;  // the argument object as JSON text, exactly as the page sent it
  std::string window_label;
  std::string origin;
  // Exactly one of the two is called, once, from any thread.
  std::function<void(std::string answer_json)> resolve;
  std::function<void(std::string error_text)> reject;
};

// True when the handler took the call (it answers later through the invocation); false when the name
// is not one of its commands, and the caller rejects with "Command {} not found".
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace tovi

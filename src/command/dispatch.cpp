// Interim command handler: answers the sign-in check until the command layer lands.
#include "command/dispatch.hpp"

namespace tovi::command {

bool dispatch_command(const std::shared_ptr<AppHandle>&, Invocation& call) {
  if (call.command == "sms_session") {
    call.resolve(R"({"code":0,"data":false,"msg":"ok"})");
    return true;
  }
  return false;
}

}  // namespace tovi::command

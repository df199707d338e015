// The remembered-password commands: their arguments, then the back end's secret service.
#include "desktop/secret_store.hpp"

#include "desktop/app.hpp"
#include "desktop/command_args.hpp"

namespace tovi::desktop {

// Only the three password commands are claimed; any other name returns false. The account is read
// once for all three, and the password only for setting.
bool SecretStore::handle_command(DesktopApp& app, Window&, const CommandName& name, Invocation& call) {
  const std::string& command = name.command;
  if (command != "get_remembered_password" && command != "set_remembered_password" &&
      command != "delete_remembered_password") {
    return false;
  }
  CommandArgs args(call);
  auto account = args.required<std::string>("account");
  if (!account) return true;
  const std::string& identifier = app.config().identifier;

  if (command == "get_remembered_password") {
    // Each back-end call takes its own copy of the Invocation and answers it when the service has,
    // so true comes back before the call may be answered.
    lookup_remembered_password(identifier, *account, call);
  } else if (command == "set_remembered_password") {
    auto password = args.required<std::string>("password");
    if (!password) return true;
    store_remembered_password(identifier, *account, *password, call);
  } else {
    clear_remembered_password(identifier, *account, call);
  }
  return true;
}

}  // namespace tovi::desktop

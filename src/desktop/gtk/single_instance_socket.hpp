// The single-instance meeting point: an abstract Unix socket named by user and application
// identifier. It needs no session bus and vanishes with the process that holds it. The first
// launch listens there; a later one connects, hands over its arguments and working directory, and
// ends.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "desktop/handover.hpp"

namespace tovi::desktop::gtk {

// The abstract address (without its leading NUL) for this user and identifier.
std::string single_instance_address(unsigned uid, std::string_view identifier);

struct Listening {
  int fd;  // non-blocking, listening; the caller owns it
};
struct HandedOver {};
struct Unreachable {
  std::string why;  // the address is taken but its holder did not take the handover
};
using ClaimResult = std::variant<Listening, HandedOver, Unreachable>;

// Connects to a running instance and hands `handover` over, or, when none is there, binds and
// listens. A holder that runs as another user is never handed anything.
ClaimResult claim_single_instance(const std::string& address, const Handover& handover);

// Reads one handover from an accepted connection's bytes; the sender's uid must be ours.
bool peer_is_same_user(int fd);

}  // namespace tovi::desktop::gtk

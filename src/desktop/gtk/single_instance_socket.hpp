// The single-instance meeting point: an abstract Unix socket named by user, application identifier
// and the session the client shows in (its display, data and runtime folders). It needs no session
// bus and vanishes with the process that holds it. The first launch listens there; a later one
// connects, hands over its arguments and working directory, and ends. A holder that does not take
// the handover in time (stopped, hung, or not a client at all) is given up on.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/handover.hpp"

namespace tovi::desktop::gtk {

// How long a later launch waits for the running instance to take its handover.
inline constexpr std::chrono::milliseconds kHandoverLimit{3000};

// What tells one session of a user from another: the display the client shows on (an X display's
// screen number left out, ":0.0" is ":0"), and the user data and runtime folders that two clients
// of one session would share.
std::string instance_scope(std::string_view display, std::string_view data_dir, std::string_view runtime_dir);

// The abstract address (without its leading NUL) for this user, identifier and scope.
std::string single_instance_address(unsigned uid, std::string_view identifier, std::string_view scope);

struct Listening {
  int fd;  // non-blocking, listening; the caller owns it
};
struct HandedOver {};
struct Unreachable {
  std::string why;  // the address is taken but its holder did not take the handover
};
using ClaimResult = std::variant<Listening, HandedOver, Unreachable>;

// Connects to a running instance and hands `handover` over, or, when none is there, binds and
// listens. A holder that runs as another user is never handed anything; one that has not taken the
// handover within `limit` is unreachable, whatever it sends meanwhile.
ClaimResult claim_single_instance(const std::string& address, const Handover& handover,
                                  std::chrono::milliseconds limit = kHandoverLimit);

// Reads one handover from an accepted connection's bytes; the sender's uid must be ours.
bool peer_is_same_user(int fd);

}  // namespace tovi::desktop::gtk

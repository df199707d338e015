// The names under which a launch on Windows finds the running instance of the same user: a named
// mutex in the session's namespace says whether one runs, and its message-only window, found by
// class name, takes the handover as a WM_COPYDATA message. The user's SID is part of every name, so
// two users of one session never meet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/handover.hpp"
#include "util/expected.hpp"

namespace tovi::desktop {

// "<identifier>-<sid>", e.g. "cn.quorbent.tovi-S-1-5-21-1-2-3-1001"; a backslash, which would
// name another object namespace, becomes "_". Also the class name of the handover window.
std::string instance_key(std::string_view identifier, std::string_view user_sid);
// "Local\<key>": the mutex that the first launch creates and holds until it exits.
std::string instance_mutex_name(std::string_view identifier, std::string_view user_sid);

// COPYDATASTRUCT::dwData of a handover ("tovi"); its bytes are encode_handover's text.
inline constexpr std::uintptr_t kHandoverCopyDataTag = 0x746f7669;

// A WM_COPYDATA payload as a handover: refused when the tag is not ours, the bytes exceed
// kMaxHandoverBytes or do not decode.
Expected<Handover, std::string> handover_from_copy_data(std::uintptr_t tag, std::string_view bytes);

}  // namespace tovi::desktop

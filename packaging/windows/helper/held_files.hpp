// Another program often holds a file of ours for a moment: a virus scanner or the search indexer
// reading what was just written or is about to be replaced, the web view's browser process ending a
// little after the client. What it refuses meanwhile is tried again for a few seconds.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace tovi::setup {

inline constexpr auto kHeldPatience = std::chrono::seconds(5);

// The errors of a file another program holds open (or, for a folder, of one it holds a file of).
bool held_by_another_program(DWORD error);

// Runs `attempt`, which answers 0 when done and else the Windows error that stopped it, until it is
// done, stops for a reason other than a hold, or `patience` is over; answers its last result.
DWORD retry_while_held(const std::function<DWORD()>& attempt,
                       std::chrono::milliseconds patience = kHeldPatience);

}  // namespace tovi::setup

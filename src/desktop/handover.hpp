// What a later launch hands to the running instance, and its wire form (one JSON text), shared by
// every system's single-instance transport.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.hpp"

namespace tovi::desktop {

// The most a running instance reads of one handover; anything longer is not a launch of ours.
inline constexpr std::size_t kMaxHandoverBytes = 1 << 20;

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  // The activation token the later launch was started with (see activation.hpp); empty: none. The
  // running instance presents its window with it.
  std::string activation_token = {};
};

std::string encode_handover(const Handover& handover);
Expected<Handover, std::string> decode_handover(std::string_view text);

}  // namespace tovi::desktop

// Indexing and sending channel messages.
#include "desktop/channel.hpp"

#include "desktop/bridge.hpp"

namespace tovi::desktop {

void Channel::send(const nlohmann::json& message) {
  unsigned long index = next_index_.fetch_add(1);
  sender_(channel_dispatch_script(id_, index, message.dump()));
}

}  // namespace tovi::desktop

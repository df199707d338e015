// Names of the single-instance objects on Windows and the handover's WM_COPYDATA check.
#include "desktop/instance_key.hpp"

namespace tovi::desktop {

// Joins the two parts with "-" and replaces only backslashes, keeping the length. For example,
// "a\b" and "S-1" give "a_b-S-1".
std::string instance_key(std::string_view identifier, std::string_view user_sid) {
  std::string key = std::string(identifier) + "-" + std::string(user_sid);
  for (char& c : key) {
    if (c == '\\') c = '_';
  }
  return key;
}

std::string instance_mutex_name(std::string_view identifier, std::string_view user_sid) {
  return "Local\\" + instance_key(identifier, user_sid);
}

Expected<Handover, std::string> handover_from_copy_data(std::uintptr_t tag, std::string_view bytes) {
  // The tag and size checks come before any parsing, so bytes beyond kMaxHandoverBytes never reach
  // the JSON parser.
  if (tag != kHandoverCopyDataTag) return unexpected(std::string("not a handover"));
  if (bytes.size() > kMaxHandoverBytes) return unexpected(std::string("handover too long"));
  return decode_handover(bytes);
}

}  // namespace tovi::desktop

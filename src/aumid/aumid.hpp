// The notification identity: makes the application identifier known to the desktop with the
// product's display name, so toasts attributed to it carry that name, and ties this process to the
// identifier. Each system has its own implementation under platform/.
#pragma once

#include <string_view>

namespace tovi::aumid {

inline constexpr const char* kLogTarget = "tovi_lib::aumid::win";

// The name the identifier is registered with: the product name, or "tovi" when the configuration
// has none (toasts fall back to the identifier instead).
inline std::string_view registered_display_name(std::string_view product_name) {
  return product_name.empty() ? std::string_view("tovi") : product_name;
}

// Never fails the caller: every failure becomes one warning at kLogTarget. `icon_rgba`, when given,
// is the application's 32 by 32 RGBA icon (rows top to bottom): on Linux it is kept as a file that
// the desktop entry names and notifications carry; Windows takes the icon from the program's
// resources.
void register_aumid(std::string_view identifier, std::string_view display_name,
                    const unsigned char* icon_rgba = nullptr);

}  // namespace tovi::aumid

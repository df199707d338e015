// The content of a toast: a title and a body in the generic toast layout, nothing else set.
#pragma once

#include <string>
#include <string_view>

namespace tovi::platform::windows {

// The toast document for `title` and `body` (UTF-8), escaped so any text shows as written. Control
// characters that XML cannot carry become U+FFFD rather than making the document unreadable.
std::string toast_xml(std::string_view title, std::string_view body);

}  // namespace tovi::platform::windows

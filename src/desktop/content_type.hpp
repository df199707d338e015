// The content type of a served asset: from the bytes when they identify a known binary format,
// else from the path's extension.
#pragma once

#include <string>
#include <string_view>

namespace tovi::desktop {

// The type the bytes identify (PNG, JPEG, fonts...), or empty when they name none.
std::string_view sniff_content_type(std::string_view bytes);
// The type for the path's extension: "application/octet-stream" without an extension,
// "text/html" for an extension not in the list.
std::string_view content_type_for_extension(std::string_view path);
// Sniffed type first; a ".svg" path takes its type from the extension alone.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace tovi::desktop

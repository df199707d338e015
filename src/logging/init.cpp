/*
 * Sets up logging once at start. The logs folder under the user data folder is resolved and
 * created. The file output is then installed with the level specification from TOVI_LOG, and a
 * start line gives the version, the build kind and the folder. If resolving or creating the folder
 * fails, its error text is returned before anything is installed.
 */
#include "logging/init.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "tovi/build_info.hpp"
#include "user_data/user_data.hpp"
#include "util/create_dir.hpp"
#include "util/path_text.hpp"

namespace tovi::logging {
namespace {

// Decodes each sequence in full, so the environment value is accepted only as well-formed UTF-8.
// C0 80, for example, decodes to 0 in two bytes and is refused as overlong.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

}  // namespace

LevelSpec level_spec_from_env() {
  const char* value = std::getenv(kLevelEnvVar);
  // Any fault in the value falls back to the default specification, Info for every target, and
  // start-up goes on.
  if (value == nullptr || !valid_utf8(value)) return LevelSpec{};
  return LevelSpec::parse(value).value_or(LevelSpec{});
}

Expected<void, std::string> init_logging(const AppHandle& app, LoggingOptions options) {
  auto dir = resolve_user_data_path(app, "logs");
  if (!dir) return unexpected(std::move(dir.error()));
  if (auto made = create_dir_all(*dir); !made) return unexpected(std::move(made.error()));
  const std::string dir_text = path_to_utf8(*dir);

  // This must come before the start line below: until install raises the maximum level, that line
  // would be filtered out.
  install(std::make_shared<RotatingFileSink>(*dir, std::move(options.clock)), level_spec_from_env());

  // The running program's own version: a test build links programs of two versions.
  info("tovi_lib::logging", "application started (v{}, {}, log dir: {})", app.identity().version,
       build_info::build_kind, dir_text);
  return {};
}

}  // namespace tovi::logging

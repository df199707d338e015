// The page guard's script and the context-menu switch.
#include "desktop/page_guard.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <set>

#include "desktop/window.hpp"

namespace tovi::desktop {

namespace {

// These bit values must equal the mods the script builds from altKey, ctrlKey, metaKey and
// shiftKey (1, 2, 4, 8).
constexpr int kAlt = 1, kCtrl = 2, kShift = 8;

// block is a bit number in PageGuard's block set; a null key marks the contextmenu pointer event
// rather than a key.
struct Combo {
  int block;
  const char* key;  // compared in lower case
  int modifiers;
};

// Modifier sets must match exactly. Ctrl+G and Ctrl+Shift+G are both listed, but Ctrl+Shift+F is
// not, so it goes through.
constexpr std::array<Combo, 18> kCombos{{
    {0, "F3", 0},
    {0, "f", kCtrl},
    {0, "g", kCtrl},
    {0, "g", kCtrl | kShift},
    {1, "F7", 0},
    {2, "i", kCtrl | kShift},
    {3, "j", kCtrl},
    {4, "Tab", kShift},
    {5, "F5", 0},
    {5, "F5", kCtrl},
    {5, "F5", kShift},
    {5, "r", kCtrl},
    {5, "r", kCtrl | kShift},
    {6, "u", kCtrl},
    {7, "o", kCtrl},
    {8, "p", kCtrl},
    {8, "p", kCtrl | kShift},
    {9, nullptr, 0},
}};

}  // namespace

std::string page_guard_script(unsigned blocks) {
  (void)kAlt;
  // std::set merges duplicate sets for one key and dumps as a JSON array. For blocks 1<<5
  // (reload), the table is {"f5":[0,2,8],"r":[2,10]} and pointer is [].
  std::map<std::string, std::set<int>> keys;
  nlohmann::json pointer = nlohmann::json::array();
  for (const auto& combo : kCombos) {
    if ((blocks & (1u << combo.block)) == 0) continue;
    if (combo.key == nullptr) {
      pointer.push_back("contextmenu");
      continue;
    }
    std::string key = combo.key;
    // Keys are lower-cased because the script lower-cases event.key before the lookup, so "F5" and
    // "Tab" are stored as "f5" and "tab".
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys[key].insert(combo.modifiers);
  }
  nlohmann::json table = nlohmann::json::object();
  for (const auto& [key, sets] : keys) table[key] = sets;
  return "(() => {\n"
         "  const blocked = " +
         table.dump() +
         ";\n"
         "  const pointer = " +
         pointer.dump() +
         ";\n"
         "  window.addEventListener('keydown', (event) => {\n"
         // WebKitGTK reports Shift+Tab (ISO_Left_Tab) as key "Unidentified"; its code still says
         // "Tab", so an unidentified key is looked up by its code.
         "    const raw = event.key === 'Unidentified' ? event.code : event.key;\n"
         "    const key = typeof raw === 'string' ? raw.toLowerCase() : '';\n"
         "    if (!Object.prototype.hasOwnProperty.call(blocked, key)) return;\n"
         "    const mods = (event.altKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.metaKey ? 4 : 0) |"
         " (event.shiftKey ? 8 : 0);\n"
         "    if (blocked[key].includes(mods)) event.preventDefault();\n"
         "  }, true);\n"
         "  for (const type of pointer) window.addEventListener(type, (event) => event.preventDefault(), "
         "true);\n"
         "})();\n";
}

// Bit 9 adds the contextmenu listener to the script, which only cancels the page's event, and also
// switches off the web view's own menu.
void PageGuard::on_webview_created(DesktopApp&, Window& window) {
  window.add_document_script(page_guard_script(blocks_));
  if (blocks_ & (1u << 9)) window.disable_context_menu();
}

}  // namespace tovi::desktop

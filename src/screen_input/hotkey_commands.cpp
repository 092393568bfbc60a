#include "screen_input/hotkey_commands.h"

namespace nuvok {

Status register_screenshot_hotkey(ShortcutService& service, const std::string& hotkey) {
  (void)service.unregister_all();  // a failed removal does not stop the registration
  if (hotkey.empty()) return {};
  return service.register_shortcut(hotkey);
}

Status unregister_screenshot_hotkey(ShortcutService& service) { return service.unregister_all(); }

}  // namespace nuvok

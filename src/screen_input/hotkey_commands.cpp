#include "screen_input/hotkey_commands.h"

#include "screen_input/screenshot.h"

namespace nuvok {

Status register_screenshot_hotkey(ShortcutService& service, const std::string& hotkey) {
  (void)service.unregister_all();  // a failed removal does not stop the registration
  if (hotkey.empty()) return {};
  return service.register_shortcut(hotkey);
}

Status unregister_screenshot_hotkey(ShortcutService& service) { return service.unregister_all(); }

void restore_pre_screenshot_window(WindowOps& window, uint8_t recorded_state) {
  if (recorded_state == kWindowWasHidden) {
    (void)window.hide();
  } else if (recorded_state == kWindowWasMinimized) {
    (void)window.show_minimized_inactive();
  } else {
    (void)window.set_skip_taskbar(false);
    (void)window.show();
    (void)window.unminimize();
    (void)window.set_focus();
  }
}

}  // namespace nuvok

// The screenshot hotkey commands and putting the window back after a
// cancelled screenshot.
#pragma once

#include <cstdint>
#include <string>

#include "common/host_services.h"
#include "common/result.h"
#include "common/shortcut_service.h"

namespace nuvok {

// Replaces any registered shortcut with `hotkey`; the empty text only removes.
Status register_screenshot_hotkey(ShortcutService& service, const std::string& hotkey);
Status unregister_screenshot_hotkey(ShortcutService& service);
// Acts on the state the last PNG screenshot recorded.
void restore_pre_screenshot_window(WindowOps& window, uint8_t recorded_state);

}  // namespace nuvok

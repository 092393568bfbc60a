// The screenshot hotkey commands.
#pragma once

#include <string>

#include "common/host_services.h"
#include "common/result.h"
#include "common/shortcut_service.h"

namespace nuvok {

// Replaces any registered shortcut with `hotkey`; the empty text only removes.
Status register_screenshot_hotkey(ShortcutService& service, const std::string& hotkey);
Status unregister_screenshot_hotkey(ShortcutService& service);

}  // namespace nuvok

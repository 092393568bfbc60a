// Reads shortcut texts such as "Ctrl+Shift+S": modifier names and one key
// joined by "+".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace nuvok {

enum HotkeyModifier : uint32_t { kModCtrl = 1, kModShift = 2, kModAlt = 4, kModSuper = 8 };

struct ParsedHotkey {
  uint32_t modifiers = 0;  // HotkeyModifier bits
  uint32_t keysym = 0;     // X11 keysym of the key
  bool operator==(const ParsedHotkey&) const = default;
};

Result<ParsedHotkey> parse_hotkey(std::string_view text);

}  // namespace nuvok

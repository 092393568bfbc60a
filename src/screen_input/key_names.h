// Keys by the names a web page's keyboard events give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvok {

// Virtual-key numbers the key tables produce; the input simulator maps them
// onto the platform's keys.
namespace vk {
inline constexpr uint16_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
                          Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22,
                          End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
                          Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E, LWin = 0x5B, Apps = 0x5D, F1 = 0x70,
                          F24 = 0x87, NumLock = 0x90, Scroll = 0x91;
}

// A named key (one virtual key) or a character key. The null character
// presses nothing.
struct InputKey {
  enum class Kind { Named, Character };
  Kind kind = Kind::Character;
  uint16_t virtual_key = 0;
  char32_t character = 0;

  static InputKey named(uint16_t v) { return InputKey{Kind::Named, v, 0}; }
  static InputKey character_key(char32_t c) { return InputKey{Kind::Character, 0, c}; }
  bool presses_nothing() const { return kind == Kind::Character && character == 0; }
  bool operator==(const InputKey&) const = default;
};

// KeyboardEvent.code: exact names, plus the KeyX, DigitN and NumpadN rules.
std::optional<InputKey> key_from_code(std::string_view code);
// KeyboardEvent.key or an alias, case-insensitive; unknown names give the null character.
InputKey key_from_name(std::string_view name);

}  // namespace nuvok

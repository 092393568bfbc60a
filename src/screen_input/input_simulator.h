// The input-simulation platform: pointer, buttons, wheel and keys.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "screen_input/key_names.h"

namespace nuvok {

enum class MouseButton { Left, Middle, Right };
enum class ButtonAction { Press, Release, Click };
enum class WheelAxis { Vertical, Horizontal };

class InputSimulator {
 public:
  virtual ~InputSimulator() = default;
  // Absolute position in root-window (virtual screen) pixels.
  virtual Status move_to(int32_t x, int32_t y) = 0;
  // At the pointer's position.
  virtual Status button(MouseButton button, ButtonAction action) = 0;
  // Positive vertical scrolls down, positive horizontal scrolls right.
  virtual Status wheel(WheelAxis axis, int32_t notches) = 0;
  // The null character presses nothing and succeeds.
  virtual Status key(const InputKey& key, bool press) = 0;
  // Releases every key and button that injection pressed and has not released.
  virtual void release_held() = 0;
};

}  // namespace nuvok

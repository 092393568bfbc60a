// The global-shortcut service: system-wide key combinations whose presses reach
// the program even when its window is not focused.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"

namespace nuvok {

enum class ShortcutState { Pressed, Released };

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  // `accelerator` is modifiers and one key joined by "+", e.g. "Ctrl+Shift+S".
  // Fails with the parser's or the system's text.
  virtual Status register_shortcut(const std::string& accelerator) = 0;
  // Removes every shortcut this program registered.
  virtual Status unregister_all() = 0;
  // Called on the main thread for every press and release of a registered shortcut.
  virtual void set_handler(std::function<void(const std::string& accelerator, ShortcutState)> handler) = 0;
};

}  // namespace nuvok

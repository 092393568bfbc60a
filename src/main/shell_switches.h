// The two process-wide switches the page sets: keep in taskbar and keyboard
// capture. Atomic, read without a lock from any thread.
#pragma once

#include <functional>

namespace nuvok {

bool keep_in_taskbar();  // true at start
void store_keep_in_taskbar(bool on);

bool is_keyboard_capture_enabled();  // false at start
// Stores the switch, then tells the keyboard hook (if one listens) of the new value.
void store_keyboard_capture(bool on);
// The keyboard hook's way to learn of changes; an empty function stops listening.
void set_keyboard_capture_listener(std::function<void(bool)> listener);

}  // namespace nuvok

// The window commands of the shell: bodies over WindowOps/TrayOps, no Qt.
#pragma once

#include "common/command.h"
#include "main/base_icon_state.h"

namespace nuvok {

void register_window_commands(ShellExtensions& ext);

// Brings a window to the front (skip-taskbar off, show, unminimize, focus).
void bring_to_front(WindowOps& window);
// Maximizes or restores by the window's current state; nothing when that is unknown.
void toggle_maximize(WindowOps& window);
// Draws the badge for `count` (0 clears it) on the window and the tray.
void apply_badge_count(AppHandle& app, WindowOps& window, BaseIconState& base, uint32_t count);

}  // namespace nuvok

// How the window stood before something hid it (a screenshot, a remote
// session's screen stream), and putting it back that way.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/host_services.h"

namespace nuvok {

enum : uint8_t { kWindowWasHidden = 0, kWindowWasMinimized = 1, kWindowWasShown = 2 };

// Hidden, minimized or shown; a failed visibility query counts as hidden, a
// failed minimized query as not minimized.
uint8_t window_state_now(const WindowOps& window);

// Hidden: hide. Minimized: minimized in the taskbar, not activated. Shown (and
// any other value): taskbar button, show, unminimize, focus. Failures are dropped.
void restore_window_state(WindowOps& window, uint8_t recorded_state);

// How the window stood when the last remote-control request came, before the
// request brought it forward; 2 (shown) until one is recorded.
extern std::atomic<uint8_t> pre_remote_window_state;

}  // namespace nuvok

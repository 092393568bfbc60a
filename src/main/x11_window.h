// The few X11 window requests Qt has no API for: EWMH window states such as
// skip-taskbar and above, asked of the window manager.
#pragma once

#include <string_view>

#include "common/result.h"

class QWidget;

namespace nuvok::x11 {

// True when the application runs on an X11 display.
bool available();

// Sends requests still waiting in the application's X connection.
void flush();

// Adds or removes one _NET_WM_STATE atom (e.g. "_NET_WM_STATE_SKIP_TASKBAR") on a
// top-level window: on a mapped window by asking the window manager, on an
// unmapped one by editing the property it reads when the window is mapped.
Status set_net_wm_state(QWidget& window, std::string_view state, bool on);

}  // namespace nuvok::x11

// X protocol errors of our own connections, read back synchronously: Xlib
// reports errors through one process-wide handler, so each of our displays
// registers here and checks after XSync.
#pragma once

#include <string>

#include "common/result.h"

typedef struct _XDisplay Display;

namespace nuvok {

// Opens a connection of our own (the DISPLAY of the environment) and
// registers it for error tracking. Fails with a readable text.
Result<Display*> open_tracked_display();
void close_tracked_display(Display* display);

// Round-trips to the server and reports the first error since the last check.
Status x11_sync_check(Display* display, const char* what);
// Forgets errors recorded so far.
void x11_clear_errors(Display* display);

}  // namespace nuvok

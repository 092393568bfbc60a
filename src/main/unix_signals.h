// Ends the program cleanly on SIGTERM, SIGINT and SIGHUP, so the page's storage
// is flushed to the profile as on a normal quit.
#pragma once

namespace nuvok {

// Call once, before the application object exists.
void quit_on_termination_signals();

}  // namespace nuvok

#include "main/window_commands.h"

namespace nuvok {

// The window commands come with the window-behaviour work; until then the
// dispatcher answers them as unknown.
void register_window_commands(ShellExtensions&) {}

}  // namespace nuvok

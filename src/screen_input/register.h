// Screen capture, the screen stream, input injection and the screenshot hotkey.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_screen_input(ShellExtensions& ext);

}  // namespace nuvok

// The window commands of the shell.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_window_commands(ShellExtensions& ext);

}  // namespace nuvok

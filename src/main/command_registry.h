// Collects what every module adds to the shell.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_modules(ShellExtensions& ext);

// Creates the states the modules asked for; a state added twice throws
// StateAlreadyManaged.
void manage_module_states(const ShellExtensions& ext, StateRegistry& states);

}  // namespace nuvok

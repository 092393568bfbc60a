// Collects what every module adds to the shell.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_modules(ShellExtensions& ext);

}  // namespace nuvok

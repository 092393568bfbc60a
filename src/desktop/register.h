// Registers the desktop integration commands and the send handling.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_desktop(ShellExtensions& ext);

}  // namespace nuvok

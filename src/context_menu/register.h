// Registers the send-to menu commands.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_context_menu_module(ShellExtensions& ext);

}  // namespace nuvok

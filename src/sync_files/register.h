// Adds the sync folder file service's commands to the shell.
#pragma once

#include "common/command.h"

namespace nuvok {

void register_sync_files(ShellExtensions& ext);

}  // namespace nuvok

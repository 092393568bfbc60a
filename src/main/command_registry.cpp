#include "main/command_registry.h"

#include <string>

#include "context_menu/register.h"
#include "desktop/register.h"
#include "main/app_config.h"
#include "main/window_commands.h"
#include "screen_input/register.h"
#include "sync_files/register.h"

namespace nuvok {

// Modules add their states in this order: the file service's, the window's,
// then the screen's.
void register_modules(ShellExtensions& ext) {
  register_sync_files(ext);
  register_window_commands(ext);
  register_screen_input(ext, std::string(config::kAppOrigin));
  register_desktop(ext);
  register_context_menu_module(ext);
}

void manage_module_states(const ShellExtensions& ext, StateRegistry& states) {
  for (const auto& manage : ext.states) manage(states);
}

}  // namespace nuvok

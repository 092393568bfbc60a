#include "main/command_registry.h"

#include "main/window_commands.h"
#ifdef NUVOK_HAS_sync_files
#include "sync_files/register.h"
#endif
#ifdef NUVOK_HAS_screen_input
#include "screen_input/register.h"
#endif
#ifdef NUVOK_HAS_desktop
#include "desktop/register.h"
#endif
#ifdef NUVOK_HAS_context_menu
#include "context_menu/register.h"
#endif

namespace nuvok {

void register_modules(ShellExtensions& ext) {
  register_window_commands(ext);
#ifdef NUVOK_HAS_sync_files
  register_sync_files(ext);
#endif
#ifdef NUVOK_HAS_screen_input
  register_screen_input(ext);
#endif
#ifdef NUVOK_HAS_desktop
  register_desktop(ext);
#endif
#ifdef NUVOK_HAS_context_menu
  register_context_menu_module(ext);
#endif
}

}  // namespace nuvok

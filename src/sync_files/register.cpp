#include "sync_files/register.h"

#include "sync_files/chunk_messages.h"
#include "sync_files/hash_cache_state.h"
#include "sync_files/qt_desktop_services.h"
#include "sync_files/sync_commands.h"
#include "sync_files/watcher_state.h"
#include "sync_files/xdg_launcher.h"

namespace nuvok {

void register_sync_files(ShellExtensions& ext) {
  ext.manage_state<WatcherState>();
  ext.manage_state<HashCacheState>();
  SyncFilesServices services;
  services.launcher = std::make_shared<XdgLauncher>(&show_items_over_dbus);
  services.picker = std::make_shared<QtFolderPicker>();
  add_sync_file_commands(ext.commands, std::move(services));
  ext.loopback_routes->push_back(file_chunk_route());
}

}  // namespace nuvok

#include "sync_files/register.h"

#include "sync_files/chunk_messages.h"
#include "sync_files/hash_cache_files.h"
#include "sync_files/hash_cache_state.h"
#include "sync_files/own_data.h"
#include "sync_files/qt_desktop_services.h"
#include "sync_files/sync_commands.h"
#include "sync_files/watcher_state.h"
#include "sync_files/xdg_launcher.h"

namespace nuvok {

void register_sync_files(ShellExtensions& ext) {
  ext.manage_state<WatcherState>();
  // One hash cache for the commands and the chunk route, so a rename by either moves its entry.
  auto hashes = std::make_shared<HashCacheState>();
  ext.states.push_back([hashes](StateRegistry& registry) { registry.manage(hashes); });
  // Kept between runs in the program's cache, so a restart does not hash every file again.
  ext.on_startup.push_back([hashes](AppHandle& app) { keep_hash_cache_in(*hashes, (app.paths().cache_dir / "hashes").string()); });
  ext.on_startup.push_back([](AppHandle& app) { set_own_data_folders(app.paths().own_folders()); });
  SyncFilesServices services;
  services.launcher = std::make_shared<XdgLauncher>(&show_items_over_dbus);
  services.picker = std::make_shared<QtFolderPicker>();
  add_sync_file_commands(ext.commands, std::move(services));
  ext.loopback_routes->push_back(file_chunk_route(hashes));
}

}  // namespace nuvok

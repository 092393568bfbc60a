#include "sync_files/sync_commands.h"

#include "sync_files/file_commands.h"
#include "sync_files/file_listing.h"
#include "sync_files/hash_cache_state.h"
#include "sync_files/own_data.h"
#include "sync_files/watch_commands.h"
#include "sync_files/watcher_state.h"

namespace nuvok {

void add_sync_file_commands(CommandTable& t, SyncFilesServices services) {
  using M = CommandMode;
  auto sv = std::make_shared<SyncFilesServices>(std::move(services));

  t.add("get_files", M::Async, [](const CommandCall& c) -> Result<json> {
    auto cache = c.state<HashCacheState>("state");
    auto a = c.args();
    std::string folder = a.text("folderPath");
    bool include_trash = a.opt_boolean("includeTrash").value_or(false);
    return get_files(*cache, folder, include_trash);
  });
  t.add("hash_file", M::Async, [](const CommandCall& c) -> Result<json> {
    auto cache = c.state<HashCacheState>("state");
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string rel = a.text("relativePath");
    return hash_file(*cache, folder, rel);
  });
  t.add("read_file_chunk", M::Async, [](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string rel = a.text("relativePath");
    uint64_t offset = a.u64("offset");
    uint64_t size = a.u64("size");
    return read_file_chunk(folder, rel, offset, size);
  });
  t.add("write_file_chunk", M::Async, [](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string rel = a.text("relativePath");
    uint64_t offset = a.u64("offset");
    std::string data = a.text("base64Data");
    uint64_t total = a.u64("totalSize");
    return write_file_chunk(folder, rel, offset, data, total);
  });
  t.add("delete_file", M::Async, [](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string rel = a.text("relativePath");
    return delete_file(folder, rel);
  });
  t.add("rename_file", M::Async, [](const CommandCall& c) -> Result<json> {
    auto cache = c.state<HashCacheState>("state");
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string from = a.text("fromRelativePath");
    std::string to = a.text("toRelativePath");
    bool replace = !a.opt_boolean("noReplace").value_or(false);
    return rename_file(*cache, folder, from, to, replace);
  });
  t.add("copy_files_to_folder", M::Async, [](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    std::string target = a.text("targetFolder");
    std::vector<std::string> sources = a.text_list("sources");
    return copy_files_to_folder(target, sources, a.opt_boolean("createMissing").value_or(false));
  });
  t.add("open_file", M::Async, [sv](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string rel = a.text("relativePath");
    return open_file(*sv->launcher, folder, rel);
  });
  t.add("show_in_folder", M::Async, [sv](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    std::string folder = a.text("folderPath");
    std::string rel = a.text("relativePath");
    return show_in_folder(*sv->launcher, folder, rel);
  });
  t.add("open_folder", M::Sync, [sv](const CommandCall& c) -> Result<json> {
    std::string folder = c.args().text("folderPath");
    return open_folder(*sv->launcher, folder);
  });
  t.add("pick_folder", M::Async, [sv](const CommandCall&) -> Result<json> {
    auto chosen = sv->picker ? sv->picker->pick_folder() : std::nullopt;
    return chosen ? json(*chosen) : json(nullptr);
  });
  t.add("get_default_sync_path", M::Sync, [sv](const CommandCall& c) -> Result<json> {
    std::string peer = c.args().text("peerName");
    return get_default_sync_path(peer, sv->user_folders());
  });
  t.add("watch_folder", M::Sync, [](const CommandCall& c) -> Result<json> {
    c.calling_window();
    auto state = c.state<WatcherState>("state");
    auto a = c.args();
    std::string folder = a.text("folderPath");
    return watch_folder(*state, c.app->events(), folder, a.opt_boolean("createMissing").value_or(true));
  });
  // The program's own folders inside a folder, which are never synced: the folder's settings say so.
  t.add("get_own_data_paths", M::Sync, [](const CommandCall& c) -> Result<json> {
    return json(own_data_below(c.args().text("folderPath")));
  });
  t.add("unwatch_folder", M::Sync, [](const CommandCall& c) -> Result<json> {
    auto state = c.state<WatcherState>("state");
    std::string folder = c.args().text("folderPath");
    return unwatch_folder(*state, folder);
  });
}

}  // namespace nuvok

#include "sync_files/watch_commands.h"

#include <sys/stat.h>

#include <filesystem>

#include "sync_files/own_data.h"
#include "sync_files/path_confinement.h"
#include "sync_files/reserved_names.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace fs = std::filesystem;

std::optional<nlohmann::json> folder_change_payload(const std::string& folder, const FolderChange& change) {
  const fs::path changed(change.path);
  const std::string name = changed.filename().string();
  if (name.empty() || is_internal_name(name)) return std::nullopt;
  const fs::path root(folder);
  if (path_starts_with(changed, root)) {
    auto rel = changed.lexically_relative(root);
    if (!rel.empty() && *rel.begin() == sync_texts::kTrashFolder) return std::nullopt;
  }
  return nlohmann::json{{"folderPath", folder}, {"eventType", change_kind_text(change.kind)}, {"filename", name}};
}

Result<nlohmann::json> watch_folder(WatcherState& state, EventSink& events, const std::string& folder,
                                    bool create_missing) {
  std::vector<std::string> own = own_data_below(folder);
  // Inside the program's own folders nothing is synced, so nothing is watched.
  if (is_all_own(own)) return nlohmann::json(nullptr);
  std::lock_guard lock(state.mu);
  if (state.watchers.contains(folder)) return nlohmann::json(nullptr);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    if (!create_missing) return nlohmann::json(nullptr);
    std::error_code ec;
    fs::create_directories(folder, ec);  // when this fails, starting the watch reports it
  }
  auto watcher = FolderWatcher::start(
      folder,
      [&events, folder](const FolderChange& change) {
        if (auto payload = folder_change_payload(folder, change))
          events.emit_event(sync_texts::kFolderChangeEvent, *payload);
      },
      std::move(own));
  if (!watcher) return make_error(watcher.error());
  state.watchers.emplace(folder, std::move(*watcher));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> unwatch_folder(WatcherState& state, const std::string& folder) {
  std::shared_ptr<FolderWatcher> stopped;
  {
    std::lock_guard lock(state.mu);
    auto node = state.watchers.extract(folder);
    if (!node.empty()) stopped = std::move(node.mapped());
  }
  // Stopping joins the watcher's thread; no lock is held meanwhile.
  stopped.reset();
  return nlohmann::json(nullptr);
}

}  // namespace nuvok

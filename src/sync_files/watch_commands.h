// watch_folder / unwatch_folder and the filter between a watcher's changes and
// the page's "fs:onFolderChange" event.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/host_services.h"
#include "common/result.h"
#include "sync_files/folder_watcher.h"
#include "sync_files/watcher_state.h"

namespace nuvok {

// The event payload for one change, or nullopt when it is not reported:
// reserved names and everything below the folder's top-level trash.
std::optional<nlohmann::json> folder_change_payload(const std::string& folder, const FolderChange& change);

// A folder that is missing is made first unless `create_missing` is false: a
// bound folder whose files are known is never made again empty (put back, it
// would land inside that empty folder). The program's own folders inside it
// are not watched.
Result<nlohmann::json> watch_folder(WatcherState& state, EventSink& events, const std::string& folder,
                                    bool create_missing = true);
Result<nlohmann::json> unwatch_folder(WatcherState& state, const std::string& folder);

}  // namespace nuvok

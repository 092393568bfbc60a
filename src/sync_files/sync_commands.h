// The command table entries of the sync folder file service.
#pragma once

#include <functional>
#include <memory>

#include "common/command.h"
#include "sync_files/default_sync_path.h"
#include "sync_files/desktop_services.h"

namespace nuvok {

struct SyncFilesServices {
  std::shared_ptr<DesktopLauncher> launcher;
  std::shared_ptr<FolderPicker> picker;
  std::function<UserFolders()> user_folders = &UserFolders::from_environment;
};

// Adds the fourteen file-service commands with the given desktop services.
void add_sync_file_commands(CommandTable& table, SyncFilesServices services);

}  // namespace nuvok

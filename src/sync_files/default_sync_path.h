// Where a new sync folder goes by default: the user's Documents folder (as the
// XDG user-dirs settings name it), else the home folder, then "Nu-Vok/<name>".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace nuvok {

struct UserFolders {
  std::optional<std::string> home;         // $HOME, else the password database
  std::optional<std::string> config_home;  // $XDG_CONFIG_HOME
  static UserFolders from_environment();
};

// The Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else
// ~/Documents when it exists, else the home folder; nullopt without a home.
std::optional<std::filesystem::path> documents_folder(const UserFolders& user);

Result<nlohmann::json> get_default_sync_path(const std::string& peer_name, const UserFolders& user);

}  // namespace nuvok

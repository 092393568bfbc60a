// What the file commands need from the desktop: the default handler, the file
// manager and the folder picker. Adapters live in their own files.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace nuvok {

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Opens a file or folder with the user's default application; does not wait.
  virtual Status open_with_default(const std::string& path) = 0;
  // Shows the item selected in the file manager, else opens its folder.
  virtual Status show_item(const std::string& path) = 0;
};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // The chosen folder, or nullopt when cancelled or no dialog can be shown.
  virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace nuvok
